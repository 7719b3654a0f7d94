# The stored list never loses devices silently: a damaged list is an error,
# --add refuses to build on it, a plain store keeps it aside; a list that
# cannot be written is reported as such. "rc=" lines show exit codes.
cp "$(dirname "$0")/devices.json.in" devices.json
exec > >(sed "s|$ZMR_SIM_HOME|\$ZMR_SIM_HOME|g") 2>&1
printf 'pw\n\n\n\n' | $ZMR store --address 10.1.2.255 2012345200012:1001 2012345100015:2001 >/dev/null
# one byte of a record flipped
printf '\x55' | dd of=stored.dat bs=1 seek=100 conv=notrunc status=none
cp stored.dat before.dat
$ZMR stored; echo "rc=$?"
$ZMR stored --json; echo "rc=$?"
$ZMR discover --address 10.1.2.255; echo "rc=$?"
printf 'pw\n\n' | $ZMR store --add --address 10.1.2.255 2012345200012:1001; echo "rc=$?"
cmp -s stored.dat before.dat && echo "list untouched"
printf 'pw\n\n' | $ZMR store --address 10.1.2.255 2012345200012:1001; echo "rc=$?"
cmp -s stored.dat.damaged before.dat && echo "damaged list kept as stored.dat.damaged"
$ZMR stored; echo "rc=$?"
# a list the simulated library cannot write: refused at once, and said so
rm -f stored.lock && mkdir stored.lock
printf 'pw\n\n' | $ZMR store --address 10.1.2.255 2012345200012:1001; echo "rc=$?"
$ZMR store --clear; echo "rc=$?"
rmdir stored.lock
$ZMR stored
