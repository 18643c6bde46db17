#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: a normal build, a sanitizer build
# (address + undefined behaviour) and a short bounded run of every fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)
passed=0
failed=0

# Runs ctest in a build directory and adds its counts to the totals.
run_ctest() {
  local dir=$1
  shift
  local log
  log=$(mktemp)
  local rc=0
  (cd "$dir" && env "$@" ctest --output-on-failure -j "$jobs" --timeout 1800) | tee "$log" || rc=$?
  local total fails
  total=$(grep -oE 'out of [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+' || echo 0)
  fails=$(grep -oE '[0-9]+ tests failed' "$log" | tail -n 1 | grep -oE '^[0-9]+' || echo 0)
  passed=$((passed + total - fails))
  failed=$((failed + fails))
  rm -f "$log"
  return $rc
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "$jobs"
run_ctest build QUILLBOX_BUILD=plain

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLBOX_SANITIZE=ON -DQUILLBOX_BENCHMARKS=OFF >/dev/null
ninja -C build-asan -j "$jobs"
run_ctest build-asan ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Fuzzers: a short bounded run of each (FUZZ_SECONDS, default 20 s each).
./scripts/fuzz.sh

echo "tests: $passed passed, $failed failed"
