# Every write is checked (a failed one is exit 1); areas and documents are
# written owner-only. "rc=" lines show exit codes.
cp "$(dirname "$0")/../verify/docs/wirelink.xml" ok.xml
$ZMR xml to-area ok.xml -o no-dir/ok.area; echo "rc=$?"
ls no-dir 2>&1 | sed 's/^ls: //'
$ZMR xml to-area ok.xml -o new.area; echo "rc=$?"
$ZMR xml from-area new.area --family wirelink -o doc.xml; echo "rc=$?"
$ZMR xml verify doc.xml
$ZMR xml from-area new.area --family wirelink | cmp - doc.xml && echo "same document on stdout"
