#!/usr/bin/env bash
# zmr.exe takes its arguments and file names as UTF-8, whatever the system's
# code page (wine's is 1252 here): a typed SSID gives the key that Linux and
# Python give for its UTF-8 bytes, and a file whose name holds characters
# outside that code page is read and written.
# Usage: utf8_arguments.sh EMULATOR ZMR SOURCE_DIR WORK_DIR
set -u
emulator=$1 zmr=$2 source=$3 work=$4
export LANG=C.UTF-8
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "$*"; failures=$((failures + 1)); }

# The key of the shared case table (tests/inputs/cases.json) for "café".
want=ab934a0aec3c9df7cac008c510fd815f1edd7670e0623ab0dce97f812ec84af0
out=$(printf 'password\n' | "$emulator" "$zmr" keys wpa --ssid café --json 2>&1)
grep -q "\"$want\"" <<<"$out" || fail "keys wpa --ssid café: not the key $want:"$'\n'"$out"

name='Ωcafé'
cp "$source/tests/verify/docs/stormwing_wpa_passphrase.xml" "$name.xml"
out=$("$emulator" "$zmr" xml to-area "$name.xml" -o "$name.bin" 2>&1) || fail "xml to-area $name.xml -o $name.bin: $out"
[ "$(stat -c %s "$name.bin" 2>/dev/null)" = 4096 ] || fail "$name.bin: not written as a 4096-byte area ($(ls))"
out=$("$emulator" "$zmr" xml from-area --family stormwing "$name.bin" 2>&1) || fail "xml from-area $name.bin: $out"

[ $failures -eq 0 ] && echo "UTF-8 arguments: all cases pass"
exit $((failures > 0))
