# posix-only: device files and file modes
# Device files are refused as inputs, a full device fails the write (exit 1),
# and areas and documents are written owner-only, also over a file that was
# there with wider permissions. "rc=" lines show exit codes.
cp "$(dirname "$0")/../verify/docs/wirelink.xml" ok.xml
$ZMR xml verify /dev/zero ok.xml; echo "rc=$?"
$ZMR xml from-area /dev/zero --family wirelink; echo "rc=$?"
$ZMR version >/dev/full; echo "rc=$?"
$ZMR --version >/dev/full; echo "rc=$?"
$ZMR --help >/dev/full; echo "rc=$?"
$ZMR version --json >/dev/full; echo "rc=$?"
$ZMR xml verify ok.xml >/dev/full; echo "rc=$?"
$ZMR xml to-area ok.xml --hex >/dev/full; echo "rc=$?"
$ZMR stored --json >/dev/full; echo "rc=$?"
$ZMR xml to-area ok.xml -o /dev/full; echo "rc=$?"
umask 022
$ZMR xml to-area ok.xml -o new.area; echo "rc=$?"
stat -c '%a %s' new.area
touch open.area && chmod 644 open.area
$ZMR xml to-area ok.xml -o open.area; echo "rc=$?"
stat -c '%a %s' open.area
$ZMR xml from-area new.area --family wirelink -o doc.xml; echo "rc=$?"
stat -c %a doc.xml
