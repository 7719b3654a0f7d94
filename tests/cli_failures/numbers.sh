# One rule for numbers: decimal digits only, within range, the EAN with its
# check digit. Usage errors exit 2. "rc=" lines show exit codes.
for serial in 42 0042 4294967295 4294967296 -1 +1 0x10 1e3 " 1" ""; do
  $ZMR hostname 2012345200012 "$serial"; echo "rc=$?"
done
for ean in 2012345200012 2012345200013 201234520001 20123452000120 2012345200O12; do
  $ZMR hostname "$ean" 1; echo "rc=$?"
done
$ZMR store 2012345200013:1 </dev/null; echo "rc=$?"
$ZMR store 2012345200012:0x1 </dev/null; echo "rc=$?"
$ZMR discover --timeout 010 --address 10.9.9.255; echo "rc=$?"
$ZMR discover --timeout 0x10; echo "rc=$?"
$ZMR discover --timeout 10001; echo "rc=$?"
$ZMR error-text -04; echo "rc=$?"
$ZMR error-text 0x1; echo "rc=$?"
