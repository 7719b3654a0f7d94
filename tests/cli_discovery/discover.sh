# zmr discover on a known device set: search rule, table, JSON, errors.
cp "$(dirname "$0")/devices.json.in" devices.json
$ZMR discover --address 10.1.2.255
$ZMR discover --address 10.1.255.255 --timeout 10000 --delay 0
$ZMR discover --address 10.1.3.13 --json
$ZMR discover --address 10.9.9.255; echo "rc=$?"
$ZMR discover --address 10.9.9.255 --json; echo "rc=$?"
# usage errors
$ZMR discover --address 10.1.2; echo "rc=$?"
$ZMR discover --address 10.1.2.256; echo "rc=$?"
$ZMR discover --timeout 10001 >/dev/null 2>&1; echo "rc=$?"
$ZMR discover --delay -1 >/dev/null 2>&1; echo "rc=$?"
# a damaged device file fails the search and says why
echo '{"devices": [{"ean": "2012345200013", "serial": 1, "address": "10.1.2.1"}]}' > devices.json
$ZMR discover --address 10.1.2.255 2>&1 | sed "s|$ZMR_SIM_HOME|\$ZMR_SIM_HOME|"; echo "rc=${PIPESTATUS[0]}"
echo '{"devices": [' > devices.json
$ZMR discover --address 10.1.2.255 2>&1 | sed "s|$ZMR_SIM_HOME|\$ZMR_SIM_HOME|"; echo "rc=${PIPESTATUS[0]}"
