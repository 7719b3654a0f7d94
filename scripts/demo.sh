#!/usr/bin/env bash
# Builds zmrlib and runs the main job on the built-in simulated devices.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZMR_BUILD_TESTS=OFF -DZMR_BUILD_BENCH=OFF >/dev/null
cmake --build build
build/bin/zmr version
build/bin/zmr discover
echo
build/bin/zmr channels
echo
build/bin/zmr config get 0
