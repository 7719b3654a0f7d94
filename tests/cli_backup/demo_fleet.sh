# posix-only: file modes and the simulated devices' profile files
# The demo devices backed up, changed, compared and restored: every profile's
# area byte for byte as it was, a second restore writes nothing.
profiles() { (cd "$ZMR_SIM_HOME/profiles" && for f in */profile-*.dat */active; do printf '%s ' "$f"; cksum < "$f"; done); }
umask 022
printf '2012345200012:1001 bench-admin\n2012345200029:1002 vehicle-admin\n# the rack\n2012345100015:2001 rack-admin\n' > pw
chmod 644 pw
$ZMR backup -o bk --passwords pw < /dev/null; echo "rc=$?"
chmod 600 pw
$ZMR backup -o bk --passwords pw < /dev/null; echo "rc=$?"
stat -c '%a %n' bk bk/* bk/*/* | sort -k2
python3 -c 'import json; m = json.load(open("bk/manifest.json")); print(m["format"], m["format_version"], [(d["ean"], d["serial"], d["active_profile"], [p["empty"] for p in d["profiles"]]) for d in m["devices"]])'
grep -l 'bench-admin' bk/*/profile-1.xml
$ZMR backup -o bk --passwords pw; echo "rc=$?"
profiles > before

echo "-- the same backup and the devices now"
$ZMR diff bk --passwords pw; echo "rc=$?"

echo "-- change, clear and switch profiles"
$ZMR config get 0 --profile 0 | sed 's/ssid="[^"]*"/ssid="yard-net"/' > changed.xml
$ZMR config set 0 changed.xml --profile 0; echo "rc=$?"
$ZMR config clear 2 --profile 0; echo "rc=$?"
echo bench-admin | $ZMR config get 0 --profile 1 > copy.xml
sed 's/passphrase="[^"]*"/passphrase="another-secret"/' copy.xml > secret.xml
echo bench-admin | $ZMR config set 0 secret.xml --profile 1; echo "rc=$?"
$ZMR config set 0 copy.xml --profile 2; echo "rc=$?"
$ZMR profile set 1 1; echo "rc=$?"
$ZMR config diff 0 "$(dirname "$0")/../../sim/velaflash/demo/bench-wep.xml" --profile 0; echo "rc=$?"
$ZMR config diff 0 changed.xml --profile 0; echo "rc=$?"
$ZMR config diff 0 copy.xml --profile 1 --passwords pw --json; echo "rc=$?"
$ZMR config diff 0 - --profile 1 < copy.xml; echo "rc=$?"
$ZMR diff bk --passwords pw; echo "rc=$?"
$ZMR diff bk --passwords pw --json | python3 -c 'import json, sys; j = json.load(sys.stdin); print([(d["serial"], d["state"], [(p["profile"], p["state"], len(p["changes"])) for p in d["profiles"]]) for d in j["devices"]])'
$ZMR diff bk --passwords pw --json | grep -c 'another-secret\|bench-admin\|rack-admin\|plant-net-passphrase'
profiles > changed

echo "-- a dry run shows what would change and writes nothing"
$ZMR restore bk --dry-run --passwords pw; echo "rc=$?"
profiles | cmp - changed && echo "nothing written"

echo "-- restore, then again"
$ZMR restore bk --passwords pw; echo "rc=$?"
profiles | cmp - before && echo "every area as backed up"
$ZMR restore bk --passwords pw --json | python3 -c 'import json, sys; print([(d["serial"], d["written"], d["unchanged"], d["active_profile"]) for d in json.load(sys.stdin)["devices"]])'
profiles | cmp - before && echo "nothing written again"
$ZMR diff bk --passwords pw; echo "rc=$?"

echo "-- two restores at once, three times: both succeed, the areas as backed up"
for i in 1 2 3; do
  $ZMR config clear 0 --profile 0 && $ZMR config clear 2 --profile 1 && $ZMR profile set 0 1
  $ZMR restore bk --passwords pw & first=$!
  $ZMR restore bk --passwords pw; second=$?
  wait $first; echo "rc=$? $second"
  profiles | cmp - before && echo "every area as backed up"
done
