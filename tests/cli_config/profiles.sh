# Profiles: active one, count, clearing; devices that do not answer or hold damaged data.
$ZMR profile get 0; $ZMR profile count 0
$ZMR profile get 0 --json
$ZMR profile set 0 1; echo "rc=$?"
$ZMR profile get 0
$ZMR profile set 0 9; echo "rc=$?"
$ZMR config clear 0 --profile 1; echo "rc=$?"
$ZMR config info 0; echo "rc=$?"
$ZMR config get 0; echo "rc=$?"
$ZMR config clear 0; echo "rc=$?"
$ZMR config get 64; echo "rc=$?"
$ZMR config get 3; echo "rc=$?"
$ZMR config get 0 --profile -1; echo "rc=$?"

echo "-- damaged and unreachable"
$ZMR profile count 2 >/dev/null
head -c 100 profiles/2012345100015-2001/profile-0.dat > cut && mv cut profiles/2012345100015-2001/profile-0.dat
$ZMR config get 2 2>&1 | sed "s|$PWD/||"; echo "rc=${PIPESTATUS[0]}"
sed -i 's/"serial": 1002,/"serial": 1002, "reachable": false,/' devices.json
$ZMR config get 1; echo "rc=$?"
$ZMR config info 1; echo "rc=$?"
$ZMR profile count 1; echo "rc=$?"
