#!/usr/bin/env bash
# Writes source-package entries (deb-src) mirroring the machine's binary package
# entries (deb) into OUTDIR: zmr-deb-src.list for those of the one-line format,
# zmr-deb-src.sources for those of the deb822 format. Each keeps its entry's
# address, suites, components and options as configured, so that a mirror,
# proxy or signing key set up on the machine serves the sources too. Disabled
# entries, CD-ROMs and entries that already have sources are left out. The
# files apt reads are those apt-config names (APT_CONFIG is honoured).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
outdir=$1
list="" parts=""
eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"

one_line=()
[ -n "$list" ] && [ -f "$list" ] && one_line+=("$list")
deb822=()
if [ -n "$parts" ] && [ -d "$parts" ]; then
  for f in "$parts"/*.list; do [ -f "$f" ] && one_line+=("$f"); done
  for f in "$parts"/*.sources; do [ -f "$f" ] && deb822+=("$f"); done
fi

# "deb [options] URI suite [components]" -> the same line as deb-src.
lines=""
if [ ${#one_line[@]} -gt 0 ]; then
  lines=$(awk '
    /^[ \t]*deb[ \t]/ {
      sub(/^[ \t]*deb[ \t]+/, "")
      uri = $1
      if ($1 ~ /^\[/) { for (i = 1; i <= NF && $i !~ /\]$/; i++) ; uri = $(i + 1) }
      if (uri ~ /^cdrom:/) next
      print "deb-src " $0
    }' "${one_line[@]}")
fi

# A deb822 stanza whose Types name deb -> the same stanza with Types: deb-src.
stanzas=""
if [ ${#deb822[@]} -gt 0 ]; then
  stanzas=$(awk '
    BEGIN { RS = ""; FS = "\n" }
    {
      deb = 0; skip = 0
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^#/) continue
        key = tolower($i); sub(/:.*/, "", key)
        value = $i; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
        if (key == "types") {
          n = split(value, types, /[ \t]+/)
          for (t = 1; t <= n; t++) { if (types[t] == "deb") deb = 1; if (types[t] == "deb-src") skip = 1 }
        } else if (key == "enabled" && tolower(value) == "no") skip = 1
        else if (key == "uris" && value ~ /^cdrom:/) skip = 1
      }
      if (!deb || skip) next
      if (printed++) print ""
      for (i = 1; i <= NF; i++) {
        key = tolower($i); sub(/:.*/, "", key)
        print ($i !~ /^#/ && key == "types") ? "Types: deb-src" : $i
      }
    }' "${deb822[@]}")
fi

mkdir -p "$outdir"
rm -f "$outdir/zmr-deb-src.list" "$outdir/zmr-deb-src.sources"
[ -n "$lines" ] && printf '%s\n' "$lines" >"$outdir/zmr-deb-src.list"
[ -n "$stanzas" ] && printf '%s\n' "$stanzas" >"$outdir/zmr-deb-src.sources"
if [ -z "$lines" ] && [ -z "$stanzas" ]; then
  echo "$0: the machine has no package source (deb) to take source entries from" >&2
  exit 1
fi
