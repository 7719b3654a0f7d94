# posix-only: editors run through the shell
# zmr config edit while another writer changes the profile: the write is refused and the other
# change stands; on every other way out nothing of the document stays in TMPDIR.
mkdir tmp
export TMPDIR=$PWD/tmp
$ZMR config get 0 > first.xml
sed 's/channel="6"/channel="1"/' first.xml > theirs.xml
cat > other_writer.sh <<'END'
$ZMR config set 0 theirs.xml && echo "the other writer wrote"
sed -i 's/channel="6"/channel="11"/' "$1"
END
echo "-- another writer changes the profile while the editor is open"
for round in 1 2 3; do
  $ZMR config set 0 first.xml
  EDITOR="sh $PWD/other_writer.sh" $ZMR config edit 0 2>&1 | sed "s|$TMPDIR/zmr-edit-[0-9a-f]*/|EDITDIR/|"
  $ZMR config get 0 | cmp -s - theirs.xml && echo "round $round: their change stands"
  grep -c 'channel="11"' tmp/zmr-edit-*/channel-0.xml
  rm -rf tmp/zmr-edit-*
done
$ZMR config set 0 first.xml
echo "-- every other way out leaves nothing behind"
cat > hangup.sh <<'END'
read -r _ _ _ zmr _ < /proc/$PPID/stat
kill -HUP "$zmr"
sed -i 's/channel="6"/channel="7"/' "$1"
END
for editor in "sed -i 's/channel=\"6\"/channel=\"2\"/'" true false "rm" "sh $PWD/hangup.sh"; do
  EDITOR="$editor" $ZMR config edit 0 2>&1 | sed "s|$TMPDIR/zmr-edit-[0-9a-f]*/|EDITDIR/|"
  echo "${editor%% *}: rc=${PIPESTATUS[0]}, $(ls tmp | wc -l) left in TMPDIR"
done
$ZMR config get 0 | diff first.xml - | grep '^[<>]'
