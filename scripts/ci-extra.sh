#!/usr/bin/env bash
# CI extras after the main test script: each fuzz target runs for a
# bounded time on its seed corpus (a finding fails the run), then the tests
# labelled tsan run under ThreadSanitizer, then the library and tools build
# with sanitizers given through the usual CFLAGS/CXXFLAGS/LDFLAGS.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
seconds=${ZMR_FUZZ_SECONDS:-60}
root=${ZMR_CI_BUILD_ROOT:-.}

fuzz="$root/build-fuzz"
cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DZMR_WERROR=ON -DZMR_BUILD_FUZZ=ON -DZMR_SANITIZE=address,undefined -DZMR_BUILD_TESTS=OFF -DZMR_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
targets=(xml_to_area area_to_xml roundtrip document_diff device_replies service_reply enumsrv_request input_parse backup_files)
cmake --build "$fuzz" -j "$jobs" --target "${targets[@]/#/fuzz_}"
for target in "${targets[@]}"; do
  work="$fuzz/work-$target"
  mkdir -p "$work"
  dict=()
  case $target in xml_to_area|roundtrip|document_diff) dict=(-dict=fuzz/zelmar.dict) ;; esac
  echo "fuzzing $target for ${seconds}s"
  ZMR_SIM_HOME="$fuzz/sim-home" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$fuzz/bin/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      "${dict[@]}" -artifact_prefix="$fuzz/$target-" "$work" "fuzz/corpus/$target"
done

tsan="$root/build-tsan"
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DZMR_WERROR=ON -DZMR_SANITIZE=thread -DZMR_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$tsan" -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir "$tsan" -L tsan --output-on-failure --no-tests=error

# Sanitizers given the usual way, as continuous-fuzzing services give them.
flagged="$root/build-flags"
san=-fsanitize=address,undefined
CC=clang CXX=clang++ CFLAGS="$san" CXXFLAGS="$san" LDFLAGS="$san" \
  cmake -S . -B "$flagged" -G Ninja -DZMR_WERROR=ON -DZMR_BUILD_TESTS=OFF -DZMR_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$flagged" -j "$jobs" --target zmr zmr_cli
