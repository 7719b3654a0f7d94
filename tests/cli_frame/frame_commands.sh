# version, status texts, addresses and host names; "rc=" lines show exit codes.
$ZMR version
$ZMR error-text 0
$ZMR error-text -1 | sed "s/ $/<trailing blank>/"
$ZMR error-text -16; echo "rc=$?"
$ZMR error-text 3; echo "rc=$?"
$ZMR address ipv4 192.168.1.20
$ZMR address ipv4-port 10.0.0.1:8080
$ZMR address mac 00:0A:ff:1b:2C:3d
$ZMR address 1 " 10.0.0.1:80"
$ZMR address ipv6 ::1; echo "rc=$?"
$ZMR address ipv4-port 10.0.0.1; echo "rc=$?"
$ZMR hostname 2012345678903 42
$ZMR hostname 2012345678901 42; echo "rc=$?"
$ZMR hostname 201234567890 42; echo "rc=$?"
$ZMR hostname 20123456789x1 42; echo "rc=$?"
$ZMR frobnicate >/dev/null 2>&1; echo "rc=$?"
$ZMR >/dev/null 2>&1; echo "rc=$?"
