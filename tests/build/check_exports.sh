#!/usr/bin/env bash
# The shared library exports only the C API and names its device libraries.
set -euo pipefail
lib=$1 version=$2
bad=$(nm -D --defined-only "$lib" | awk '$2 ~ /[A-Z]/ {print $3}' | grep -Ev '^(zmr|zel)[A-Za-z0-9_]*$' || true)
if [ -n "$bad" ]; then echo "unexpected exports:"; echo "$bad"; exit 1; fi
nm -D --defined-only "$lib" | awk '$2 ~ /[A-Z]/ && $2 != "T" {print "not a function:", $3; f=1} END {exit f}'
dyn=$(readelf -d "$lib")
grep -q 'Library soname: \[libzmr.so.8\]' <<<"$dyn" || { echo "SONAME is not libzmr.so.8"; exit 1; }
for needed in libveladll.so libvelaflash.so libbuslib32.so; do
  grep -q "Shared library: \[$needed\]" <<<"$dyn" || { echo "$needed is not NEEDED"; exit 1; }
done
grep -q SYMBOLIC <<<"$dyn" && { echo "linked with -Bsymbolic"; exit 1; }
case "$(readlink -f "$lib")" in *"libzmr.so.$version") ;; *) echo "file version is not $version"; exit 1;; esac
echo "exports ok"
