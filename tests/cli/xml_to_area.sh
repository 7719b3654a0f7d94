# zmr xml to-area: hex dumps, area files, stdin and stdout, failures; "rc=" lines show exit codes.
home=$PWD
cd "$(dirname "$0")/../verify/docs"
$ZMR xml to-area wirelink.xml --hex; echo "rc=$?"
# The pre-shared key derived from passphrase and SSID fills items 205 and 206.
$ZMR xml to-area stormwing_wpa_passphrase.xml --hex | sed -n '/^0140/,/^0190/p'
$ZMR xml to-area stormwing_key.xml -o "$home/key.area"; echo "rc=$?"
wc -c < "$home/key.area"
# A document in the printer's own layout comes back unchanged.
$ZMR xml from-area "$home/key.area" --family stormwing | diff stormwing_key.xml - && echo "stormwing: same text"
$ZMR xml to-area - -o - < wirelink.xml | $ZMR xml from-area - --family wirelink | diff wirelink.xml - \
  && echo "wirelink through pipes: same text"
$ZMR xml to-area missing_level.xml --hex; echo "rc=$?"
$ZMR xml to-area no-such.xml --hex; echo "rc=$?"
$ZMR xml to-area wirelink.xml -o /no-such-dir/x.area; echo "rc=$?"
cd "$home"
printf '' > empty.xml
$ZMR xml to-area empty.xml --hex; echo "rc=$?"
$ZMR xml to-area empty.xml; echo "rc=$?"
$ZMR xml to-area empty.xml --hex -o x.area >/dev/null 2>&1; echo "rc=$?"
$ZMR xml to-area --hex >/dev/null 2>&1; echo "rc=$?"
