# Input is bounded and checked: one line naming the file and the reason, exit 1,
# and the next file of the list is still checked. "rc=" lines show exit codes.
cp "$(dirname "$0")/../verify/docs/wirelink.xml" ok.xml
mkdir adir
$ZMR xml verify adir ok.xml; echo "rc=$?"
$ZMR xml verify no-such.xml; echo "rc=$?"
# documents above 1 MB are refused before the parser sees them, from stdin too
head -c 1048577 /dev/zero | tr '\0' ' ' > big.xml
$ZMR xml verify big.xml ok.xml; echo "rc=$?"
$ZMR xml verify - </dev/zero; echo "rc=$?"
$ZMR xml to-area - --hex </dev/zero; echo "rc=$?"
# an area is 4096 bytes: nothing more is read
$ZMR xml from-area - --family wirelink </dev/zero; echo "rc=$?"
head -c 4097 /dev/zero > long.area
$ZMR xml from-area long.area --family wirelink; echo "rc=$?"
$ZMR xml from-area adir --family stormwing; echo "rc=$?"
# libxml2's limits in the user's words
{ printf '<?xml version="1.0"?>\n<ZELMAR>'; for i in $(seq 300); do printf '<A>'; done
  for i in $(seq 300); do printf '</A>'; done; printf '</ZELMAR>\n'; } > deep.xml
$ZMR xml verify deep.xml; echo "rc=$?"
$ZMR xml verify --json deep.xml ok.xml | grep -E '"(file|valid|error)"'; echo "rc=${PIPESTATUS[0]}"
