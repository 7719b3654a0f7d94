# posix-only: editors run through the shell; file modes
# Editing a configuration in the user's editor, and what is written owner-only.
echo bench-admin | $ZMR config get 0 --profile 1 -o second.xml; echo "rc=$?"
stat -c %a second.xml
$ZMR config get 0 > first.xml
echo "-- edit, and read back"
EDITOR="sed -i 's/channel=\"6\"/channel=\"11\"/'" $ZMR config edit 0; echo "rc=$?"
$ZMR config get 0 | diff first.xml - | grep '^[<>]'
EDITOR=true $ZMR config edit 0; echo "rc=$?"
echo "-- a refused edit changes nothing, and the edit is kept"
$ZMR config get 0 > before.xml
TMPDIR=$PWD EDITOR="sed -i 's/port=\"19227\"/port=\"x\"/'" $ZMR config edit 0 2>&1 | sed "s|$PWD/zmr-edit-[0-9a-f]*/|EDITDIR/|"
EDITOR=false $ZMR config edit 0; echo "rc=$?"
$ZMR config get 0 | cmp - before.xml && echo "profile unchanged"
grep -c 'port="x"' zmr-edit-*/channel-0.xml
TMPDIR=$PWD EDITOR=true $ZMR config edit 0; ls -d zmr-edit-* | wc -l
