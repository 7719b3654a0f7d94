#!/usr/bin/env bash
# scripts/deb-src.sh takes its source entries from the machine's own package
# entries, in both formats, as configured: a fixture apt configuration.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parts"
cat >"$work/apt.conf" <<EOF
Dir::Etc::sourcelist "$work/sources.list";
Dir::Etc::sourceparts "$work/parts";
EOF
cat >"$work/sources.list" <<'EOF'
# deb http://commented.example/debian bookworm main
deb http://mirror.example:3142/debian bookworm main contrib
deb [arch=amd64 signed-by=/etc/keys/a.gpg] http://proxy.example/debian-security bookworm-security main
	deb	[ trusted=yes ]	http://tabs.example/debian	bookworm	main
deb cdrom:[Debian 12]/ bookworm main
deb-src http://mirror.example:3142/debian bookworm main
EOF
cat >"$work/parts/extra.list" <<'EOF'
deb http://extra.example/apt stable main
EOF
cat >"$work/parts/ignored.list.disabled" <<'EOF'
deb http://disabled.example/apt stable main
EOF
cat >"$work/parts/local.sources" <<'EOF'
# A comment paragraph of its own.

Types: deb
# where the mirror lives
URIs: http://mirror.example:3142/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBF
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
URIs: http://off.example/debian
Suites: bookworm
Components: main
Enabled: no

types: deb deb-src
uris: http://both.example/debian
suites: bookworm
components: main

Types: deb
URIs: cdrom:[Debian 12]/
Suites: bookworm
Components: main

Types: deb
URIs: http://second.example/debian
Suites: bookworm
Components: main non-free-firmware
EOF

APT_CONFIG=$work/apt.conf "$script" "$work/out"
expect_list='deb-src http://mirror.example:3142/debian bookworm main contrib
deb-src [arch=amd64 signed-by=/etc/keys/a.gpg] http://proxy.example/debian-security bookworm-security main
deb-src [ trusted=yes ]	http://tabs.example/debian	bookworm	main
deb-src http://extra.example/apt stable main'
expect_sources='Types: deb-src
# where the mirror lives
URIs: http://mirror.example:3142/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBF
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb-src
URIs: http://second.example/debian
Suites: bookworm
Components: main non-free-firmware'
diff <(printf '%s\n' "$expect_list") "$work/out/zmr-deb-src.list"
diff <(printf '%s\n' "$expect_sources") "$work/out/zmr-deb-src.sources"

# A machine with no package entry at all: an error, and no file.
rm -f "$work/sources.list" "$work/parts"/*
if APT_CONFIG=$work/apt.conf "$script" "$work/none" 2>"$work/err"; then
  echo "no entries: expected a failure"; exit 1
fi
grep -q 'no package source' "$work/err"
[ -z "$(ls -A "$work/none")" ]
echo "deb-src entries ok"
