# posix-only: the simulated devices' profile files and a preloaded device library
# A backup that was changed or damaged, and devices that moved, were replaced
# or fail during the writes: each is named, and nothing is half-written.
profiles() { (cd "$ZMR_SIM_HOME/profiles" && for f in 2012345200012-1001/* 2012345100015-2001/*; do
  case $f in */lock) ;; *) printf '%s ' "$f"; cksum < "$f";; esac; done); }
same() { profiles | cmp -s - "$1" && echo "profiles as $1" || echo "profiles differ from $1"; }
devices() { python3 -c "import json, sys; f = '$ZMR_SIM_HOME/devices.json'; d = json.load(open(f)); $1; json.dump(d, open(f, 'w'))"; }
manifest() { python3 -c "import json, sys; f = sys.argv[1] + '/manifest.json'; m = json.load(open(f)); $2; json.dump(m, open(f, 'w'))" "$1"; }
printf '2012345200012:1001 bench-admin\n2012345200029:1002 vehicle-admin\n2012345100015:2001 rack-admin\n' > pw
chmod 600 pw
$ZMR backup -o bk --passwords pw; echo "rc=$?"
profiles > backed-up
$ZMR config clear 2 --profile 0
$ZMR config clear 0 --profile 0
profiles > changed

echo "-- a document changed after the backup"
cp -r bk b1 && sed -i 's/bench-lab/other-lab/' b1/2012345200012-1001/profile-0.xml
$ZMR restore b1 --passwords pw; echo "rc=$?"
echo "-- a hash changed in the manifest"
cp -r bk b2 && manifest b2 'm["devices"][2]["profiles"][1]["sha256"] = "0" * 64'
$ZMR restore b2 --passwords pw; echo "rc=$?"
echo "-- a damaged document with its hash made to match"
cp -r bk b3 && head -c 300 bk/2012345100015-2001/profile-1.xml > b3/2012345100015-2001/profile-1.xml
manifest b3 'import hashlib; m["devices"][2]["profiles"][1]["sha256"] = hashlib.sha256(open(sys.argv[1] + "/2012345100015-2001/profile-1.xml", "rb").read()).hexdigest()'
$ZMR restore b3 --passwords pw; echo "rc=$?"
echo "-- a document of the other family"
cp -r bk b4 && cp bk/2012345100015-2001/profile-0.xml b4/2012345200012-1001/profile-0.xml
manifest b4 'm["devices"][0]["profiles"][0]["sha256"] = m["devices"][2]["profiles"][0]["sha256"]'
$ZMR restore b4 --passwords pw; echo "rc=$?"
echo "-- a missing document, a manifest cut short, a later format"
cp -r bk b5 && rm b5/2012345200029-1002/profile-0.xml
$ZMR restore b5 --passwords pw; echo "rc=$?"
cp -r bk b6 && head -c 100 bk/manifest.json > b6/manifest.json
$ZMR diff b6; echo "rc=$?"
cp -r bk b7 && manifest b7 'm["format_version"] = 2'
$ZMR restore b7 --dry-run; echo "rc=$?"
cp -r bk b8 && manifest b8 'm["devices"][1]["folder"] = "../2012345200029-1002"'
$ZMR restore b8; echo "rc=$?"
same changed

echo "-- devices moved to other channels are found by identity"
devices 'd["devices"].reverse()'
$ZMR channels | cut -c1-30
$ZMR restore bk --dry-run --passwords pw --channel 0; echo "rc=$?"
$ZMR restore bk --passwords pw; echo "rc=$?"
same backed-up

echo "-- a device replaced by another: named, nothing written to it"
devices 'd["devices"][1]["serial"] = 1009'
$ZMR config clear 0 --profile 0
$ZMR restore bk --passwords pw --channel 1; echo "rc=$?"
$ZMR restore bk --passwords pw; echo "rc=$?"
$ZMR config info 1 --all | cut -c1-40
same backed-up

echo "-- a device that fails during the writes, then the restore again"
devices 'd["devices"][1]["serial"] = 1002'
$ZMR config clear 2 --profile 0
$ZMR config clear 0 --profile 0
$ZMR profile set 0 1
echo rack-admin | $ZMR config get 0 --profile 1 | sed 's/Rack 1/Rack one/' > rack.xml
echo rack-admin | $ZMR config set 0 rack.xml --profile 1; echo "rc=$?"
profiles > before-failure
ZMR_FAIL_DOWNLOAD=3 LD_PRELOAD="$(dirname "$ZMR")/../lib/libzmr_test_fail_download.so" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" $ZMR restore bk --passwords pw; echo "rc=$?"
$ZMR diff bk --passwords pw; echo "rc=$?"
$ZMR restore bk --passwords pw; echo "rc=$?"
same backed-up
