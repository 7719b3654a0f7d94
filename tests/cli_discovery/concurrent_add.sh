# zmr store --add run by eight processes at once, several rounds: every device
# ends up in the list, and every process that said "stored" was right.
{
  echo '{"devices": ['
  for i in 1 2 3 4 5 6 7 8; do
    echo "{\"ean\": \"2012345200012\", \"serial\": $((500 + i)), \"address\": \"10.7.0.$i\"}$([ $i -lt 8 ] && echo ,)"
  done
  echo ']}'
} > devices.json
for round in 1 2 3; do
  $ZMR store --clear >/dev/null
  for i in 1 2 3 4 5 6 7 8; do
    (printf 'pw-%s\n\n' "$i" | $ZMR store --add --address 10.7.0.255 "2012345200012:$((500 + i))" >"out.$i" 2>&1
     echo "rc=$?" >>"out.$i") &
  done
  wait
  said=$(cat out.* | grep -c '^stored ')
  rcs=$(cat out.* | grep -c '^rc=0$')
  $ZMR stored >list
  listed=$(grep -c ' set  ' list)
  missing=0
  for f in out.*; do
    name=$(sed -n 's/^stored \([^ ]*\) .*/\1/p' "$f")
    [ -n "$name" ] && ! grep -q "^${name%%:*} *${name##*:} .* set  " list && missing=$((missing + 1))
  done
  echo "round $round: $rcs of 8 succeeded, $said said stored, $listed in the list with a password, $missing said stored but are missing"
done
sort list
