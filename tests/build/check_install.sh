#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds a consumer through both
# find_package(zmrlib) and pkg-config.
set -euo pipefail
build=$1 consumer=$2 work=$3 cc=$4 sanitize=${5:-}
# A sanitized library needs a sanitized program around it.
san="" sanlink=""
if [ -n "$sanitize" ]; then
  san="-fsanitize=$sanitize" sanlink="$san"
  # clang's C driver leaves out the C++ parts of the sanitizer runtimes the library needs.
  case "$(basename "$cc")" in *clang*) sanlink="$san -fsanitize-link-c++-runtime -lstdc++" ;; esac
fi
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="$sanlink" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer" | grep -qx 2083
libdir=$(ls -d "$work/prefix"/lib*/pkgconfig | head -1)
flags=$(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs zmrlib)
"$cc" -std=c99 $san -o "$work/pc_consumer" "$consumer/main.c" $flags $sanlink -Wl,-rpath,"$(dirname "$libdir")"
"$work/pc_consumer" | grep -qx 2083
echo "install ok"
