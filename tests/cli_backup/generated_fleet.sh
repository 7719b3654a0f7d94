# posix-only: the simulated devices' profile files
# Forty devices of both families: backed up, changed and cleared here and there,
# restored byte for byte; the second restore writes nothing.
python3 - <<'PY'
import json
devices, passwords = [], []
for i in range(40):
    stormwing = i % 2 == 0
    ean = "2012345200012" if stormwing else "2012345100015"
    profiles = ["bench-wep", "bench-wpa2", "", ""] if stormwing else ["rack-static", "rack-dhcp"]
    devices.append({"ean": ean, "serial": 5000 + i, "address": "10.9.%d.%d" % (i // 200, 1 + i % 200),
                    "profiles": profiles, "active_profile": i % 2 if stormwing else 0})
    passwords.append("%s:%d %s\n" % (ean, 5000 + i, "bench-admin" if stormwing else "rack-admin"))
json.dump({"devices": devices}, open("devices.json", "w"))
open("pw", "w").write("".join(passwords))
PY
chmod 600 pw
profiles() { (cd "$ZMR_SIM_HOME/profiles" && for f in */profile-*.dat */active; do printf '%s ' "$f"; cksum < "$f"; done); }
$ZMR backup -o bk --passwords pw; echo "rc=$?"
python3 -c 'import json; m = json.load(open("bk/manifest.json")); print(len(m["devices"]), "devices,", sum(not p["empty"] for d in m["devices"] for p in d["profiles"]), "documents,", len(m["failed"]), "failed")'
profiles > before
for ch in 0 7 13 22 31 39; do $ZMR config clear $ch --profile 0; done
$ZMR config set 4 bk/2012345100015-5001/profile-0.xml --profile 2 2>&1 | cut -c1-60
$ZMR config set 4 bk/2012345200012-5000/profile-0.xml --profile 2; echo "rc=$?"
for ch in 2 9 16; do $ZMR profile set $ch 1; done
$ZMR diff bk --passwords pw --json | python3 -c 'import json, sys; print(sorted((d["channel"], d["state"]) for d in json.load(sys.stdin)["devices"] if d["state"] != "unchanged"))'
$ZMR restore bk --passwords pw; echo "rc=$?"
profiles | cmp - before && echo "every area as backed up"
$ZMR restore bk --passwords pw --json | python3 -c 'import json, sys; d = json.load(sys.stdin)["devices"]; print(len(d), "devices,", sum(len(x["written"]) for x in d), "written,", sum(x["active_profile"] != "unchanged" for x in d), "active profiles set")'
