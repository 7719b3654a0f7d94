# Reading, editing and writing the demo devices' configurations.
ZMR_DOCS=$(cd "$(dirname "$0")/../../sim/velaflash/demo" && pwd)
$ZMR config get 0 > first.xml; echo "rc=$?"
sed -n '1,4p;/PROFILE_INFO/,+2p' first.xml
$ZMR config info 0 --all; echo "rc=$?"
$ZMR config info 0 1 --json
echo "-- no secret in any summary:"
$ZMR config info 0 --all --json | grep -ci 'admin\|passphrase\|key'
$ZMR config info 1 --all | tail -n +2

echo "-- a protected profile: wrong, then right password from stdin"
echo wrong | $ZMR config get 0 --profile 1; echo "rc=$?"
echo bench-admin | $ZMR config get 0 --profile 1 -o second.xml; echo "rc=$?"
grep -c 'passphrase="plant-net-passphrase"' second.xml
$ZMR config get 0 --profile 1 < /dev/null; echo "rc=$?"

echo "-- refused documents change nothing"
$ZMR config get 0 > before.xml
$ZMR config set 0 "$ZMR_DOCS/rack-static.xml" 2>&1 | sed "s|$ZMR_DOCS/||"
sed 's/channel="6"/channel="15"/' before.xml > bad.xml
$ZMR config set 0 bad.xml; echo "rc=$?"
$ZMR config get 0 | cmp - before.xml && echo "profile unchanged"

echo "-- set from a file and from stdin"
sed 's/Rack 1 (DHCP)/Rack one/' "$ZMR_DOCS/rack-dhcp.xml" > rack.xml
echo rack-admin | $ZMR config set 2 rack.xml --profile 1; echo "rc=$?"
$ZMR config set 2 - --profile 1 < rack.xml; echo "rc=$?"
$ZMR config set 2 - < rack.xml; echo "rc=$?"
$ZMR config info 2 --all | tail -n +2
