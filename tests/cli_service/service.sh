# zmr service / device-status: scriptable exit codes, device states, errors.
cat > devices.json <<'JSON'
{"devices": [
  {"ean": "2012345200012", "serial": 1001, "address": "10.1.0.1"},
  {"ean": "2012345200029", "serial": 1002, "address": "10.1.0.2", "peer_address": "10.1.0.50", "busy": true},
  {"ean": "2012345100015", "serial": 2001, "address": "10.1.0.3"}]}
JSON
$ZMR service status; echo "rc=$?"
$ZMR device-status 2012345200012:1001; echo "rc=$?"
$ZMR service start; echo "rc=$?"
$ZMR service start; echo "rc=$?"
$ZMR service status --json; echo "rc=$?"
printf 'pw\n\n\n\n' | $ZMR store --address 10.1.255.255 2012345200012:1001 2012345200029:1002 >/dev/null; echo "rc=$?"
$ZMR device-status 2012345200012:1001; echo "rc=$?"
$ZMR device-status 2012345200012:1001 --text; echo "rc=$?"
$ZMR device-status 2012345200029:1002; echo "rc=$?"
$ZMR device-status 2012345200029:1002 --json; echo "rc=$?"
$ZMR device-status 2012345100015:2001 --text --json; echo "rc=$?"
$ZMR device-status 2012345200012-1001; echo "rc=$?"
$ZMR device-status 2012345200012:1001 >/dev/full; echo "rc=$?"
$ZMR service stop; echo "rc=$?"
$ZMR service stop; echo "rc=$?"
$ZMR service status; echo "rc=$?"
ZMR_SIM_ENUMSRV=/nonexistent/zmr-enumsrv $ZMR service start; echo "rc=$?"
ZMR_SIM_ENUMSRV=/nonexistent/zmr-enumsrv $ZMR service status; echo "rc=$?"
$ZMR service; echo "rc=$?"
# the log tells what happened, in order
sed 's/^[^ ]* zmr-enumsrv\[[0-9]*\]: //; s|folder .*|folder ...|' service/enumsrv.log
