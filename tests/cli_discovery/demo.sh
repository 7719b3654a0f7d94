# A fresh simulation folder gets the demo devices; where they sit depends on
# the machine's network, so the address column is left out.
$ZMR discover --address 255.255.255.255 | awk 'NR > 1 {print $1, $2, $3, $5, $6, $7, $8}'
# the devices sit in one network, reached by its broadcast address
net=$($ZMR discover --address 255.255.255.255 --json | sed -n 's/.*"address": "\([0-9.]*\)\.[0-9]*".*/\1/p' | sort -u)
echo "$net" | wc -l
$ZMR discover --address "$net.255" --no-stored | wc -l
