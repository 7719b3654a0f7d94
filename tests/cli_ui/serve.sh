# zmr ui serves its page and API over loopback, refusing what lacks the token.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
$py "$(dirname "$0")/serve.py" "$ZMR"; echo "rc=$?"
