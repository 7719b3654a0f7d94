#!/usr/bin/env bash
# Runs a cross-built program under its emulator (EMULATOR PROGRAM ARGS...) with
# the program's CR LF line ends turned into LF, keeping its exit code. Output
# that the caller merged stays in order.
emulator=$1 program=$2
shift 2
if [ /proc/self/fd/1 -ef /proc/self/fd/2 ]; then
  "$emulator" "$program" "$@" 2>&1 | tr -d '\r'
  exit "${PIPESTATUS[0]}"
fi
{ "$emulator" "$program" "$@" 2>&1 1>&3 3>&- | tr -d '\r'; exit "${PIPESTATUS[0]}"; } 3>&1 1>&2 | tr -d '\r'
exit "${PIPESTATUS[0]}"
