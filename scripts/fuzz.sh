#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each one: a short bounded run by default (as the test
# command does), or longer with FUZZ_SECONDS=600 ./scripts/fuzz.sh. Corpora stay in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLBOX_FUZZERS=ON -DQUILLBOX_TESTS=OFF -DQUILLBOX_BENCHMARKS=OFF >/dev/null
ninja -C build-fuzz -j "$(nproc)"
total=0
for fuzzer in build-fuzz/fuzz/fuzz_*; do
  [[ -x $fuzzer ]] || continue
  name=$(basename "$fuzzer")
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=fuzz/seeds/$name
  log=build-fuzz/$name.log
  args=("$corpus")
  [[ -d $seeds ]] && args+=("$seeds")
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 "${args[@]}" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz: $name failed"
    exit 1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  total=$((total + runs))
  echo "fuzz: $name ran $runs inputs in ${seconds}s without a fault"
done
echo "fuzz: $total inputs in all"
