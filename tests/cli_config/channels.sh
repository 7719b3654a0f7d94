# The demo devices behind the CAN channels, then a device file of one's own.
$ZMR channels; echo "rc=$?"
$ZMR channels --json | head -8
cat > devices.json <<'JSON'
{"devices": [{"ean": "2012345100022", "serial": 7, "address": "10.0.0.7"},
             {"ean": "2099999000007", "serial": 5, "address": "10.0.0.5"}]}
JSON
$ZMR channels
$ZMR profile count 1; echo "rc=$?"
$ZMR profile count 2; echo "rc=$?"
echo '{"devices": []}' > devices.json
$ZMR channels; echo "rc=$?"
$ZMR channels --json
echo '{"devices": [' > devices.json
$ZMR channels 2>&1 | sed 's|/.*devices.json|devices.json|'; echo "rc=${PIPESTATUS[0]}"
