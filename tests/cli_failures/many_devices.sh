# A search that more than 64 devices answer says so and how to narrow it.
python3 - <<'PY'
import json
def ean(first12):
    s = sum(int(d) * (1 if i % 2 == 0 else 3) for i, d in enumerate(first12))
    return first12 + str((10 - s % 10) % 10)
devices = [{"ean": ean("201234520001"), "serial": 3000 + i, "address": "10.7.%d.%d" % (i // 35, 1 + i % 35)}
           for i in range(70)]
json.dump({"devices": devices}, open("devices.json", "w"))
PY
$ZMR discover --address 10.7.255.255; echo "rc=$?"
$ZMR discover --address 10.7.0.255 --no-stored | wc -l
