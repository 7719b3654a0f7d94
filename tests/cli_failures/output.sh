# Every write is checked (a failed one is exit 1); areas and documents are
# written owner-only. "rc=" lines show exit codes.
cp "$(dirname "$0")/../verify/docs/wirelink.xml" ok.xml
$ZMR version >/dev/full; echo "rc=$?"
$ZMR --version >/dev/full; echo "rc=$?"
$ZMR --help >/dev/full; echo "rc=$?"
$ZMR version --json >/dev/full; echo "rc=$?"
$ZMR xml verify ok.xml >/dev/full; echo "rc=$?"
$ZMR xml to-area ok.xml --hex >/dev/full; echo "rc=$?"
$ZMR stored --json >/dev/full; echo "rc=$?"
$ZMR xml to-area ok.xml -o /dev/full; echo "rc=$?"
$ZMR xml to-area ok.xml -o no-dir/ok.area; echo "rc=$?"
ls no-dir 2>&1 | sed 's/^ls: //'
# owner-only, also when the file was there with wider permissions
umask 022
$ZMR xml to-area ok.xml -o new.area; echo "rc=$?"
stat -c '%a %s' new.area
touch open.area && chmod 644 open.area
$ZMR xml to-area ok.xml -o open.area; echo "rc=$?"
stat -c '%a %s' open.area
$ZMR xml from-area new.area --family wirelink -o doc.xml; echo "rc=$?"
stat -c %a doc.xml
$ZMR xml verify doc.xml
$ZMR xml from-area new.area --family wirelink | cmp - doc.xml && echo "same document on stdout"
