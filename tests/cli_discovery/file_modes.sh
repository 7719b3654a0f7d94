# posix-only: the simulation keeps its files owner-only (mode 0600).
$ZMR discover --address 255.255.255.255 >/dev/null
stat -c %a devices.json
cp "$(dirname "$0")/devices.json.in" devices.json
printf 'bench-pw\nbench-key\n' | $ZMR store --address 10.1.255.255 2012345200012:1001 >/dev/null
stat -c %a stored.dat
