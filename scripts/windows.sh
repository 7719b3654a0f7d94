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
# Rebuilds (of the dependencies too) come from the machine's compiler cache.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
run_tests=1
[ "${1:-}" = "--no-test" ] && run_tests=0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
apt_get() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 "$@"; }

# ---- Packages of the build host -------------------------------------------------
scripts/deps.sh cmake ninja-build dpkg-dev gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix wine64 \
  libcli11-dev nlohmann-json3-dev

# ---- Target libraries from Debian sources ----------------------------------------
# apt-get source needs deb-src entries; when the machine has none, add them
# beside its own deb entries (scripts/deb-src.sh), so that the sources come
# the same way as its packages.
fetch_source() {  # package -> unpacked in $sources/<package>-<version>
  local pkg=$1
  mkdir -p "$sources"
  if ! (cd "$sources" && apt-get source -qq --print-uris "$pkg" >/dev/null 2>&1); then
    local parts="" entries
    eval "$(apt-config shell parts Dir::Etc::sourceparts/d)"
    entries=$(mktemp -d)
    scripts/deb-src.sh "$entries"
    echo "Adding deb-src entries to $parts:" >&2
    cat "$entries"/* >&2
    $SUDO install -m 644 "$entries"/* "$parts"
    rm -rf "$entries"
    apt_get update -qq
  fi
  # Downloaded as root, apt warns that its sandbox user cannot read the folder.
  (cd "$sources" && apt-get source -qq "$pkg" >"$sources/$pkg.log" 2>&1) || { cat "$sources/$pkg.log" >&2; return 1; }
}

cross_cmake() {  # source dir, build dir, options...
  local src=$1 bld=$2
  shift 2
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF "${launcher[@]}" "$@" >/dev/null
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

# The threads runtime that std::thread and std::mutex need, linked into every
# product. Debian's copy holds, in the modules the library needs, asynchronous
# cancellation (pthread_cancel suspends the thread and rewrites its context)
# and clock_settime, so that every DLL imported SuspendThread,
# SetThreadContext and SetSystemTime. The library never cancels a thread or
# sets the clock: its own build leaves both paths out (a cancel request is
# then honoured at the thread's next cancellation point; setting the clock
# fails with EPERM). The project links it before the compiler's own
# (ZMR_MINGW_RUNTIME_LIBDIR).
pthread_stamp=$deps/.winpthreads-1
if [ ! -f "$pthread_stamp" ]; then
  echo "Building the threads runtime for the target" >&2
  rm -rf "$sources"/mingw-w64-*/
  fetch_source mingw-w64
  src=$(ls -d "$sources"/mingw-w64-*/ | head -n 1)mingw-w64-libraries/winpthreads
  leave_out() {  # file, exact line, replacement: exactly one such line
    [ "$(grep -cxF -- "$2" "$src/src/$1")" = 1 ] || { echo "winpthreads: $1 has changed; review what it leaves out" >&2; exit 1; }
    awk -v old="$2" -v new="$3" '$0 == old {print new; next} {print}' "$src/src/$1" >"$src/src/$1.new"
    mv "$src/src/$1.new" "$src/src/$1"
  }
  leave_out thread.c '  if ((tv->p_state & PTHREAD_CANCEL_ASYNCHRONOUS) != 0 && (tv->p_state & PTHREAD_CANCEL_ENABLE) != 0)' '  if (0)'
  leave_out clock.c '    if (SetSystemTime(&st) == 0)' '    if (1)'
  rm -rf "$sources/winpthreads-build" "$deps/winpthreads"
  mkdir -p "$sources/winpthreads-build"
  (cd "$sources/winpthreads-build" &&
   "$src/configure" --host=x86_64-w64-mingw32 --prefix="$deps/winpthreads" --disable-shared --enable-static \
     CC="${launcher:+ccache }x86_64-w64-mingw32-gcc-posix" CFLAGS=-O2 && make -j "$jobs" && make install) \
    >"$sources/winpthreads.log" 2>&1 || { cat "$sources/winpthreads.log" >&2; exit 1; }
  touch "$pthread_stamp"
fi

# The header-only libraries are the build host's, seen from inside the target root.
mkdir -p "$deps/include" "$deps/share/cmake"
ln -sfn /usr/include/CLI "$deps/include/CLI"
ln -sfn /usr/include/nlohmann "$deps/include/nlohmann"
ln -sfn /usr/share/cmake/CLI11 "$deps/share/cmake/CLI11"
ln -sfn /usr/share/cmake/nlohmann_json "$deps/share/cmake/nlohmann_json"

# ---- The project ------------------------------------------------------------------
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_FIND_ROOT_PATH="$deps" -DZMR_MINGW_RUNTIME_LIBDIR="$deps/winpthreads/lib" -DZMR_WERROR=ON -DZMR_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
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
