# Secrets from standard input: at most what the record holds, no NUL or line
# break inside, CRLF line ends accepted; refused ones store nothing.
cp "$(dirname "$0")/devices.json.in" devices.json
dev=2012345200012:1001
store() { $ZMR store --address 10.1.2.255 "$@"; echo "rc=$?"; }
printf 'pass\0word\n\n' | store $dev
printf 'password\nkey\0\n' | store $dev
printf 'pass\rword\n\n' | store $dev
printf '%s\n\n' "$(head -c 32 /dev/zero | tr '\0' p)" | store $dev
printf 'pw\n%s\n' "$(head -c 29 /dev/zero | tr '\0' k)" | store $dev
# an endless line is refused at its 32nd byte, not read whole
yes password | tr -d '\n' | store $dev
$ZMR stored; echo "rc=$?"
# the longest secrets, and CRLF line ends, are taken as typed
printf '%s\r\n%s\r\n' "$(head -c 31 /dev/zero | tr '\0' p)" "$(head -c 28 /dev/zero | tr '\0' k)" | store $dev
printf 'pw\r\n\r\n' | store --add 2012345100015:2001
$ZMR stored
# a password without its key line, and no input at all
printf 'pw\n' | store $dev
store $dev </dev/null
