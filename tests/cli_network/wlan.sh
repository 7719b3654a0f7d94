# zmr wlan scan: first parts and continuations, security texts, a device
# without WLAN, an empty scan, escaped SSIDs.
cp "$(dirname "$0")/devices.json.in" devices.json
$ZMR wlan scan 0
$ZMR wlan scan 0 --json | head -24
$ZMR wlan scan 1; echo "rc=$?"
echo vehicle-admin | $ZMR wlan scan 2
$ZMR wlan scan; echo "rc=$?"
# the demo devices
rm devices.json
$ZMR wlan scan 0 | cut -c1-31,51-
