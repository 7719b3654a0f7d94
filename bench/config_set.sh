#!/usr/bin/env bash
# `zmr config set` end to end on a simulated device: the document the device
# holds, written back to it, timed by hyperfine (wall time per run: process
# start, library start-up, reading, converting and downloading the document).
#   bench/config_set.sh [zmr binary, default build-bench/bin/zmr] [hyperfine options...]
set -euo pipefail
cd "$(dirname "$0")/.."
zmr=$(realpath "${1:-build-bench/bin/zmr}")
shift || true
command -v hyperfine >/dev/null || scripts/deps.sh hyperfine
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export ZMR_SIM_HOME="$home"
"$zmr" config get 0 > "$home/doc.xml"
"$zmr" config set 0 "$home/doc.xml"
hyperfine --shell=none --warmup 20 --runs 300 "$@" "$zmr config set 0 $home/doc.xml"
