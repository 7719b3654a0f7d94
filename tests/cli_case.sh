#!/usr/bin/env bash
# Runs one command-line case: ZMR=<zmr binary> bash CASE, output compared with
# EXPECTED. A fresh ZMR_SIM_HOME keeps cases apart from each other and the user.
set -u
zmr=$1 case=$2 expected=$3 home=$4
rm -rf "$home" && mkdir -p "$home"
actual=$(cd "$home" && ZMR="$zmr" ZMR_SIM_HOME="$home" bash "$case" 2>&1)
if ! diff -u "$expected" <(printf '%s\n' "$actual"); then
  echo "case $(basename "$case") differs from $(basename "$expected")"
  exit 1
fi
