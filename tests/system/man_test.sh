#!/usr/bin/env bash
# Renders each manual page with man -l, without warnings, and holds the pages
# to what they describe: every subcommand of zmr's command tree is in zmr(1),
# every function the headers declare is in zmrlib(3), every option of
# zmr-enumsrv's usage is in zmr-enumsrv(8).
# Usage: man_test.sh ZMR ZMR_ENUMSRV MAN_DIR INCLUDE_DIR
set -uo pipefail
zmr=$1 enumsrv=$2 man=$3 include=$4
failures=0
fail() { echo "$*"; failures=$((failures + 1)); }
render() { MANWIDTH=250 MAN_KEEP_STDERR=1 man --warnings -l "$man/$1" 2>"$man/$1.warnings"; }
for page in zmr.1 zmr-enumsrv.8 zmrlib.3; do
  text=$(render $page) || fail "$page: man -l fails"
  [ -s "$man/$page.warnings" ] && fail "$page: warnings: $(cat "$man/$page.warnings")"
  printf '%s\n' "$text" >"$man/$page.txt"
  grep -q '^NAME' "$man/$page.txt" || fail "$page: no NAME section"
done
# Each subcommand path is a heading line of its own in the COMMANDS section.
while read -r path; do
  grep -qxE "\s+$path" "$man/zmr.1.txt" || fail "zmr.1: no entry for 'zmr $path'"
done < <("$zmr" --command-tree | python3 -c '
import json, sys
def walk(app, path):
    for sub in app["subcommands"]:
        print(" ".join(path + [sub["name"]]))
        walk(sub, path + [sub["name"]])
walk(json.load(sys.stdin), [])')
for f in $(grep -ohE '^[A-Za-z_0-9 *]*\b(zmr|zel)[A-Za-z]+\(' "$include"/zmrlib.h "$include"/zelxml.h |
           grep -oE '(zmr|zel)[A-Za-z]+\($' | tr -d '(' | sort -u); do
  grep -qw "$f" "$man/zmrlib.3.txt" || fail "zmrlib.3: $f is missing"
done
for option in $("$enumsrv" --help 2>&1 | grep -oE -- '--[a-z-]+' | sort -u); do
  grep -q -- "$option" "$man/zmr-enumsrv.8.txt" || fail "zmr-enumsrv.8: $option is missing"
done
[ $failures -eq 0 ] && echo "man pages: all checks pass"
exit $((failures > 0))
