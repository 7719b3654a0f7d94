#!/usr/bin/env bash
# systemd-analyze verify on the built unit, pointed at the built daemon (its
# manual page is checked where the packages install it). Any complaint fails.
# Usage: unit_test.sh UNIT ZMR_ENUMSRV WORK
set -uo pipefail
unit=$1 daemon=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
sed "s|^ExecStart=.*|ExecStart=$daemon|" "$unit" >"$work/zmr-enumsrv.service"
out=$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no "$work/zmr-enumsrv.service" 2>&1)
rc=$?
if [ $rc -ne 0 ] || [ -n "$out" ]; then
  echo "systemd-analyze verify (exit $rc):"
  printf '%s\n' "$out"
  exit 1
fi
# The hardening the daemon allows, which a later edit must not lose.
for line in NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes CapabilityBoundingSet= ProtectHome=yes; do
  grep -qx "$line" "$unit" || { echo "the unit lost $line"; exit 1; }
done
echo "unit ok"
