#!/usr/bin/env bash
# What the Windows build ships, as a host developer receives it: stripped files
# whose debug information lies beside them (NAME.debug, named by the debug
# link), an export list that names its DLL, and imports of the system's own
# DLLs and the device DLLs only, without the runtime's clock-setting and
# thread-hijacking functions that the library never calls; programs that take
# UTF-8 from the system through their manifest.
set -euo pipefail
objdump=$1 bin=$2
shipped=(zmrlib.dll veladll.dll velaflash.dll buslib32.dll zmr.exe zmr-enumsrv.exe)
unwanted='SetSystemTime|SuspendThread|SetThreadContext'
utf8_programs=(zmr.exe zmr-enumsrv.exe)
failed=0
fail() { echo "$*"; failed=1; }

for f in "${shipped[@]}"; do
  file=$bin/$f
  [ -f "$file" ] || { fail "$f: missing"; continue; }
  sections=$("$objdump" -h "$file")
  grep -qE '[[:space:]]\.debug_' <<<"$sections" && fail "$f: carries debug sections"
  grep -qE '[[:space:]]\.gnu_debuglink[[:space:]]' <<<"$sections" || fail "$f: no debug link"
  [ -s "$file.debug" ] || fail "$f: no $f.debug beside it"
  imports=$("$objdump" -p "$file")
  names=$(awk '/^[[:space:]]*DLL Name:/ {print $3}' <<<"$imports")
  grep -Eiq '^(libstdc\+\+|libgcc|libwinpthread|libxml2)' <<<"$names" && fail "$f: needs a runtime DLL: $(tr '\n' ' ' <<<"$names")"
  found=$(awk -v re="^($unwanted)\$" '{for (i = 1; i <= NF; i++) if ($i ~ re) print $i}' <<<"$imports" | sort -u | tr '\n' ' ')
  [ -z "$found" ] || fail "$f: imports $found"
done
for f in "${utf8_programs[@]}"; do
  grep -q '<activeCodePage[^>]*>UTF-8<' "$bin/$f" || fail "$f: no manifest that sets the UTF-8 code page"
done

def=$bin/zmrlib.def
first=$(grep -m1 -v '^[[:space:]]*$' "$def" || true)
[ "$first" = 'LIBRARY "zmrlib.dll"' ] || fail "zmrlib.def: first line is '$first', not the LIBRARY line"
grep -q '^EXPORTS' "$def" || fail "zmrlib.def: no EXPORTS"
grep -qE '^[[:space:]]+zmrGetVersion\b' "$def" || fail "zmrlib.def: zmrGetVersion not exported"

[ "$failed" = 0 ] && echo "shipped files ok"
exit "$failed"
