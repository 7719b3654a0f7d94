# Text that devices keep in ISO-8859-1 reaches JSON and the terminal without loss.
$ZMR config get 0 > doc.xml
sed -i 's/name="Bench lab (WEP)"/name="Caf\xe9 bench"/' doc.xml
$ZMR config set 0 doc.xml; echo "rc=$?"
$ZMR config info 0 --json | grep '"name"'
$ZMR config info 0 | cut -c1-40
# a device's own text, kept as UTF-8 in the simulation's device file
cat > devices.json <<'JSON'
{"devices": [{"ean": "2012345200012", "serial": 1001, "address": "10.1.0.1", "device_text_1": "Café bench"}]}
JSON
$ZMR discover --address 10.1.255.255 --json | grep device_text_1
