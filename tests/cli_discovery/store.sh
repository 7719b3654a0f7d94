# zmr store / stored: secrets from standard input, the stored list, --add, --clear, errors.
cp "$(dirname "$0")/devices.json.in" devices.json
$ZMR stored
printf 'bench-pw\nbench-key\n\n\n' | $ZMR store --address 10.1.255.255 2012345200012:1001 2012345100015:2001; echo "rc=$?"
$ZMR stored
$ZMR stored --json | grep -E '"(serial|password|key|address)"'
# at rest: no secret in the clear (owner-only: file_modes.sh)
grep -c -a -e bench-pw -e bench-key stored.dat
# stored devices come first; one that does not answer has no state
$ZMR discover --address 10.1.2.255
$ZMR discover --address 10.1.2.255 --no-stored
# the default search reaches the stored devices at their own addresses
$ZMR discover 2>/dev/null | grep -E '^(EAN|2012345100015)'
printf 'x\n\n' | $ZMR store --add --address 10.1.255.255 2012345200029:1002; echo "rc=$?"
$ZMR stored
# naming a stored device again replaces its secrets, in place
printf '\n\n' | $ZMR store --add --address 10.1.255.255 2012345200012:1001; echo "rc=$?"
$ZMR stored
# a stored device that does not answer is refused, stored or not
$ZMR store --add --address 10.1.2.255 2012345100015:2001 </dev/null; echo "rc=$?"
# errors leave the list as it was
$ZMR store 2012345200012-1001 </dev/null; echo "rc=$?"
$ZMR store 201234520001:1001 </dev/null; echo "rc=$?"
$ZMR store 2012345200012:4294967296 </dev/null; echo "rc=$?"
$ZMR store 2012345200012:1001 2012345200012:01001 </dev/null; echo "rc=$?"
$ZMR store </dev/null; echo "rc=$?"
$ZMR store --clear 2012345200012:1001 </dev/null; echo "rc=$?"
$ZMR store --address 10.1.255.255 2012345200012:1001 2012345200012:9999 </dev/null; echo "rc=$?"
$ZMR store --address 10.1.255.255 2012345200012:1001 </dev/null; echo "rc=$?"
printf 'only-a-password\n' | $ZMR store --address 10.1.255.255 2012345200012:1001; echo "rc=$?"
printf '%s\n\n' 12345678901234567890123456789012 | $ZMR store --address 10.1.255.255 2012345200012:1001; echo "rc=$?"
printf '\n%s\n' 12345678901234567890123456789 | $ZMR store --address 10.1.255.255 2012345200012:1001; echo "rc=$?"
$ZMR stored
# the longest accepted secrets
printf '%s\n%s\n' 1234567890123456789012345678901 1234567890123456789012345678 | $ZMR store --address 10.1.255.255 2012345200012:1001; echo "rc=$?"
$ZMR store --clear; echo "rc=$?"
$ZMR stored
$ZMR stored --json
