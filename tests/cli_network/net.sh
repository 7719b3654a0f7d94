# zmr net and zmr net test on described and default networks.
cp "$(dirname "$0")/devices.json.in" devices.json
$ZMR net 0
$ZMR net 1 --json
$ZMR net test 0 on
$ZMR net test 1 off
# the device that wants a password: read from standard input, as zmr config does
$ZMR net 2 </dev/null; echo "rc=$?"
echo wrong | $ZMR net 2; echo "rc=$?"
echo vehicle-admin | $ZMR net 2 | head -3
# usage errors
$ZMR net; echo "rc=$?"
$ZMR net 64 >/dev/null 2>&1; echo "rc=$?"
$ZMR net test 0 maybe >/dev/null 2>&1; echo "rc=$?"
$ZMR net 7; echo "rc=$?"
