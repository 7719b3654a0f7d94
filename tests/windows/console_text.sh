#!/usr/bin/env bash
# zmr.exe on a console (wine's, on a pseudo-terminal, in its default code page
# 437): UTF-8 text on standard output and error shows as its characters;
# redirected, it stays UTF-8 bytes.
# Usage: console_text.sh EMULATOR ZMR SOURCE_DIR SIM_HOME
set -u
emulator=$1 zmr=$2 source=$3
export ZMR_SIM_HOME=$4 LANG=C.UTF-8
rm -rf "$ZMR_SIM_HOME" && mkdir -p "$ZMR_SIM_HOME" && cd "$ZMR_SIM_HOME" || exit 1
cat >devices.json <<'JSON'
{"devices": [{"ean": "2012345200012", "serial": 1001, "address": "10.1.0.1", "device_text_1": "Café bench"}]}
JSON
# A document whose error quotes an ISO-8859-1 "é".
sed 's/channel="6"/channel="\xe9"/' "$source/tests/verify/docs/stormwing_wpa_passphrase.xml" >doc.xml
on_console() {  # what the terminal shows, without control sequences and carriage returns
  script -qec "$(printf '%q ' "$emulator" "$zmr" "$@")" /dev/null </dev/null |
    sed 's/\x1b\[[?0-9;]*[A-Za-z]//g' | tr -d '\r'
}
failures=0
expect() {  # label, text, pattern
  if ! grep -q -- "$3" <<<"$2"; then
    echo "$1: '$3' not shown in:"; printf '%s\n' "$2"
    failures=$((failures + 1))
  fi
}
expect stdout "$(on_console discover --address 10.1.255.255 --json)" '"Café'
expect stderr "$(on_console xml verify doc.xml)" "value 'é'"
# Redirected within the console: the bytes themselves.
script -qec "$(printf '%q ' "$emulator" "$zmr" discover --address 10.1.255.255 --json) >out.json" /dev/null </dev/null >/dev/null
expect redirected "$(cat out.json)" '"device_text_1": "Café bench"'
[ $failures -eq 0 ] && echo "console text: all cases pass"
exit $((failures > 0))
