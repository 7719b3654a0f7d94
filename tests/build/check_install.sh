#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds a consumer through both
# find_package(zmrlib) and pkg-config. The simulated device libraries must land
# in their private folder only, where the installed library finds them.
set -euo pipefail
build=$1 consumer=$2 work=$3 cc=$4 sanitize=${5:-} version=${6:?expected version number}
# A sanitized library needs a sanitized program around it.
san="" sanlink=""
if [ -n "$sanitize" ]; then
  san="-fsanitize=$sanitize" sanlink="$san"
  # clang's C driver leaves out the C++ parts of the sanitizer runtimes the library needs.
  case "$(basename "$cc")" in *clang*) sanlink="$san -fsanitize-link-c++-runtime -lstdc++" ;; esac
fi
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(dirname "$(ls -d "$work/prefix"/lib*/pkgconfig | head -1)")
for lib in libveladll.so libvelaflash.so libbuslib32.so; do
  [ -e "$libdir/zmrlib/sim/$lib" ] || { echo "$lib is not in $libdir/zmrlib/sim"; exit 1; }
  if ls "$libdir"/"$lib"* >/dev/null 2>&1; then echo "$lib is beside the system's libraries"; exit 1; fi
done
# The stand-in service manager is the library's own, in its private folder.
[ -e "$libdir/zmrlib/libsvcmgr.so" ] || { echo "libsvcmgr.so is not in $libdir/zmrlib"; exit 1; }
grep -q 'RUNPATH.*\$ORIGIN/zmrlib:' <<<"$(readelf -d "$libdir/libzmr.so")" || { echo "libzmr.so does not find zmrlib"; exit 1; }
grep -q 'RUNPATH.*\$ORIGIN/zmrlib/sim' <<<"$(readelf -d "$libdir/libzmr.so")" || { echo "libzmr.so does not find zmrlib/sim"; exit 1; }
# Nothing but the installed files may be found.
unset LD_LIBRARY_PATH
cmake -S "$consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="$sanlink" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer" | grep -qx "$version"
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs zmrlib)
"$cc" -std=c99 $san -o "$work/pc_consumer" "$consumer/main.c" $flags $sanlink -Wl,-rpath,"$libdir"
"$work/pc_consumer" | grep -qx "$version"
echo "install ok"
