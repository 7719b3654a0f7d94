# zmr keys: published vectors, bounds, and no passphrase on the command line.
echo password | $ZMR keys wpa --ssid IEEE
printf 'ThisIsAPassword\n' | $ZMR keys wpa --ssid ThisIsASSID --json
echo badpw | $ZMR keys wep
printf 'abcdefghijklm' | $ZMR keys wep --json
# bounds
echo short | $ZMR keys wpa --ssid IEEE; echo "rc=$?"
printf '%064d\n' 0 | $ZMR keys wpa --ssid IEEE; echo "rc=$?"
printf 'pass\tword\n' | $ZMR keys wpa --ssid IEEE; echo "rc=$?"
echo password | $ZMR keys wpa --ssid 0123456789012345678901234567890123; echo "rc=$?"
$ZMR keys wpa --ssid IEEE </dev/null; echo "rc=$?"
echo | $ZMR keys wep; echo "rc=$?"
head -c 5000 /dev/zero | tr '\0' a | $ZMR keys wep; echo "rc=$?"
$ZMR keys wpa; echo "rc=$?"
# an SSID that wpa_supplicant must read as hexadecimal
echo password | $ZMR keys wpa --ssid 'say "hi"'
