#!/usr/bin/env bash
# Cross-builds zmrlib.dll, the simulated device libraries and the tools for
# 64-bit Windows with mingw-w64 into build-windows/, and runs the test suite
# under wine64. libxml2 and GoogleTest are built for the target from their
# Debian source packages once; later runs reuse them (build-windows/deps).
# Options: --no-test builds only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-windows
deps=$out/deps
sources=$out/sources
toolchain=$root/cmake/mingw-w64.cmake
jobs=$(nproc)
run_tests=1
[ "${1:-}" = "--no-test" ] && run_tests=0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
apt_get() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 "$@"; }

# ---- Packages of the build host -------------------------------------------------
scripts/deps.sh cmake ninja-build dpkg-dev gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix wine64 \
  libcli11-dev nlohmann-json3-dev

# ---- Target libraries from Debian sources ----------------------------------------
# apt-get source needs deb-src entries; add them for this release's suites when
# the machine has none.
fetch_source() {  # package -> unpacked in $sources/<package>-<version>
  local pkg=$1
  mkdir -p "$sources"
  if ! (cd "$sources" && apt-get source -qq --print-uris "$pkg" >/dev/null 2>&1); then
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    echo "Adding deb-src entries for $codename" >&2
    $SUDO tee /etc/apt/sources.list.d/zmr-deb-src.sources >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    apt_get update -qq
  fi
  # Downloaded as root, apt warns that its sandbox user cannot read the folder.
  (cd "$sources" && apt-get source -qq "$pkg" >"$sources/$pkg.log" 2>&1) || { cat "$sources/$pkg.log" >&2; return 1; }
}

cross_cmake() {  # source dir, build dir, options...
  local src=$1 bld=$2
  shift 2
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$bld" -j "$jobs" >/dev/null
  cmake --install "$bld" >/dev/null
}

# A stamp per recipe: changing how a library is built rebuilds it.
xml_stamp=$deps/.libxml2-static-2
if [ ! -f "$xml_stamp" ]; then
  echo "Building libxml2 for the target" >&2
  rm -rf "$sources"/libxml2-*
  fetch_source libxml2
  src=$(ls -d "$sources"/libxml2-*/ | head -n 1)
  # Only what the converter uses: the parser, the tree and the built-in
  # ISO-8859-1 handling; no network, compression or iconv. LIBXML_STATIC keeps
  # its functions out of the DLL's exports.
  rm -rf "$sources/libxml2-build"
  cross_cmake "$src" "$sources/libxml2-build" -DCMAKE_C_FLAGS=-DLIBXML_STATIC -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_LZMA=OFF \
    -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF \
    -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_MODULES=OFF -DLIBXML2_WITH_ICU=OFF
  touch "$xml_stamp"
fi

gtest_stamp=$deps/.googletest-1
if [ ! -f "$gtest_stamp" ]; then
  echo "Building GoogleTest for the target" >&2
  rm -rf "$sources"/googletest-*
  fetch_source googletest
  src=$(ls -d "$sources"/googletest-*/ | head -n 1)
  rm -rf "$sources/googletest-build"
  cross_cmake "$src" "$sources/googletest-build" -Dgtest_force_shared_crt=OFF
  touch "$gtest_stamp"
fi

# zmr ui's HTTP server: Debian compiles cpp-httplib into a library for the
# build host only; its source package holds the header-only form (with
# Debian's patches applied), which the target build includes.
httplib_stamp=$deps/.cpp-httplib-1
if [ ! -f "$httplib_stamp" ]; then
  echo "Unpacking cpp-httplib for the target" >&2
  rm -rf "$sources"/cpp-httplib-*
  fetch_source cpp-httplib
  src=$(ls -d "$sources"/cpp-httplib-*/ | head -n 1)
  mkdir -p "$deps/httplib"
  cp "$src/httplib.h" "$deps/httplib/httplib.h"
  touch "$httplib_stamp"
fi

# The header-only libraries are the build host's, seen from inside the target root.
mkdir -p "$deps/include" "$deps/share/cmake"
ln -sfn /usr/include/CLI "$deps/include/CLI"
ln -sfn /usr/include/nlohmann "$deps/include/nlohmann"
ln -sfn /usr/share/cmake/CLI11 "$deps/share/cmake/CLI11"
ln -sfn /usr/share/cmake/nlohmann_json "$deps/share/cmake/nlohmann_json"

# ---- The project ------------------------------------------------------------------
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_FIND_ROOT_PATH="$deps" -DZMR_HTTPLIB_INCLUDE_DIR="$deps/httplib" -DZMR_WERROR=ON -DZMR_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" -j "$jobs"
[ "$run_tests" = 1 ] || exit 0

# A wine prefix of our own, without the .NET and HTML engines it would offer to
# fetch, and without the debugger that would hold a crashed test open.
export WINEPREFIX=$out/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
fi
# One wine server for the whole run rather than one per test program, and its
# background services started now: they would otherwise inherit, and hold open,
# the output pipes of the first test.
/usr/lib/wine/wineserver -p || true
/usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1 || true
trap '/usr/lib/wine/wineserver -k || true' EXIT
# Under wine a test program now and then fails to start on a busy machine
# (status 0xC0000142, seen as exit code 66, or no output at all): such a test
# runs once more. A test that fails twice fails the run.
ctest --test-dir "$out" --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2
