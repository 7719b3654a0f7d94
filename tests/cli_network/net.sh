# zmr net and zmr net test on described and default networks.
cp "$(dirname "$0")/devices.json.in" devices.json
$ZMR net 0
$ZMR net 1 --json
$ZMR net test 0 on
$ZMR net test 1 off
# the device that wants a password: refused without it, shown with it
$ZMR net 2 </dev/null; echo "rc=$?"
echo wrong | $ZMR net 2 --password-stdin; echo "rc=$?"
echo vehicle-admin | $ZMR net 2 --password-stdin | head -3
$ZMR net 2 --password-stdin </dev/null; echo "rc=$?"
# usage errors
$ZMR net; echo "rc=$?"
$ZMR net 64 >/dev/null 2>&1; echo "rc=$?"
$ZMR net test 0 maybe >/dev/null 2>&1; echo "rc=$?"
$ZMR net 7; echo "rc=$?"
