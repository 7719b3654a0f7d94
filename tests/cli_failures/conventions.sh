# What users of a command-line tool expect: --version, unknown subcommands
# named (exit 2), -h on every subcommand, errors as one "zmr:" line, nothing
# on a non-terminal stdout for an empty result. "rc=" lines show exit codes.
$ZMR --version; echo "rc=$?"
$ZMR frobnicate; echo "rc=$?"
$ZMR xml frobnicate; echo "rc=$?"
$ZMR discover --frobnicate; echo "rc=$?"
$ZMR; echo "rc=$?"
# -h on every subcommand, found from the help texts themselves
subcommands() {
  $ZMR $1 --help | awk '/^Subcommands:/ {on = 1; next} on && /^  [a-z]/ {print $1} on && /^$/ {on = 0}'
}
check_help() {
  local cmd
  for cmd in $(subcommands "$1"); do
    out=$($ZMR $1 $cmd -h 2>&1); rc=$?
    case "$out" in *Usage:*) ;; *) rc="no usage line" ;; esac
    [ "$rc" = 0 ] || echo "zmr $1 $cmd -h: $rc"
    check_help "$1 $cmd"
  done
}
check_help ""
echo "help checked"
# nothing stored, nothing found: empty stdout, exit 0
$ZMR stored; echo "rc=$?"
$ZMR discover --address 10.9.9.255; echo "rc=$?"
$ZMR stored --json; echo "rc=$?"
