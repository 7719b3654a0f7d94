# zmr xml from-area: full and summary documents, damaged areas; "rc=" lines show exit codes.
docs="$(dirname "$0")/../verify/docs"
$ZMR xml to-area "$docs/stormwing_key.xml" -o key.area
# A summary shows no password, key or access settings.
$ZMR xml from-area key.area --family stormwing --summary; echo "rc=$?"
# As a wirelink device: no roaming settings, region still printed as present.
$ZMR xml from-area key.area --family wirelink | grep -c ROAMING_SETTINGS
head -c 4095 key.area > short.area
$ZMR xml from-area short.area --family stormwing; echo "rc=$?"
head -c 4096 /dev/zero > zero.area
$ZMR xml from-area zero.area --family stormwing; echo "rc=$?"
$ZMR xml from-area zero.area --family stormwing --summary; echo "rc=$?"
{ printf '\006\001\336\300\376\313'; head -c 4090 /dev/zero; } > magic.area
$ZMR xml from-area magic.area --family wirelink; echo "rc=$?"
$ZMR xml from-area key.area --family other >/dev/null 2>&1; echo "rc=$?"
$ZMR xml from-area key.area >/dev/null 2>&1; echo "rc=$?"
