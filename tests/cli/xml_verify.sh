# zmr xml verify: valid and invalid documents, stdin, unreadable input; "rc=" lines show exit codes.
home=$PWD
cd "$(dirname "$0")/../verify/docs"
$ZMR xml verify wirelink.xml stormwing_key.xml; echo "rc=$?"
$ZMR xml verify - < stormwing_wpa_passphrase.xml; echo "rc=$?"
$ZMR xml verify missing_level.xml; echo "rc=$?"
# Every file is checked; one bad document fails the whole call.
$ZMR xml verify unknown_family.xml wirelink.xml not_well_formed.xml; echo "rc=$?"
$ZMR xml verify no-such.xml wirelink.xml; echo "rc=$?"
cd "$home"
printf '<ZELMAR>\0</ZELMAR>' > zero-byte.xml
$ZMR xml verify zero-byte.xml; echo "rc=$?"
printf '' > empty.xml
$ZMR xml verify empty.xml; echo "rc=$?"
$ZMR xml verify >/dev/null 2>&1; echo "rc=$?"
$ZMR xml >/dev/null 2>&1; echo "rc=$?"
