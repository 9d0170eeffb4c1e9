#!/usr/bin/env bash
# Fuzz targets of the file readers: clang's libFuzzer with AddressSanitizer
# and UndefinedBehaviorSanitizer, built in build/fuzz.
#   fuzz.sh build                     builds build/fuzz/fuzz-bin/fuzz_<name>
#   fuzz.sh run [seconds] [name...]   runs every target (or the ones named) for
#                                     `seconds` each (default 60), as many at a
#                                     time as the build runs jobs, three at least
# Each target starts from its seeds in fuzz/corpus/<name> and keeps what it
# finds in build/fuzz/corpus/<name> for the next run. An input that crashes a
# target or trips a sanitizer is kept in build/fuzz/artifacts/ and the run
# fails, naming it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${VELMORA_JOBS:-$(nproc)}
targets=(par grb gfl gra math_line raw_import nmea nmea_port uir scenario plugin_answers)
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"

build() {
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_FUZZ=ON \
    -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs" --target "${targets[@]/#/fuzz_}"
}

# Runs one target; its output goes to build/fuzz/logs/<name>.log.
run_one() {
  local name=$1 seconds=$2
  local work=build/fuzz/corpus/$name
  mkdir -p "$work" build/fuzz/artifacts build/fuzz/logs
  if QT_QPA_PLATFORM=offscreen VELMORA_PROGRAM_DIR="$root/build/fuzz/bin" \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=0 \
     "build/fuzz/fuzz-bin/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -max_len=262144 -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$name-" \
       "$work" "fuzz/corpus/$name" >"build/fuzz/logs/$name.log" 2>&1; then
    echo "fuzz_$name: $(grep -o 'Done [0-9]* runs' "build/fuzz/logs/$name.log" | tail -1), nothing found"
  else
    echo "fuzz_$name FAILED: see build/fuzz/logs/$name.log" >&2
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "build/fuzz/logs/$name.log" | head -5 >&2
    return 1
  fi
}

run() {
  local seconds=${1:-60}
  shift || true
  local names=("$@")
  [ ${#names[@]} -gt 0 ] || names=("${targets[@]}")
  local failed=0 pids=() running=0
  # Each target runs for its time on the wall clock: side by side they end
  # sooner in all, and on fewer than three processors each only tries fewer
  # inputs.
  local at_once=$(( jobs > 3 ? jobs : 3 ))
  for name in "${names[@]}"; do
    run_one "$name" "$seconds" &
    pids+=($!)
    running=$((running + 1))
    if [ "$running" -ge "$at_once" ]; then
      wait "${pids[0]}" || failed=1
      pids=("${pids[@]:1}")
      running=$((running - 1))
    fi
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  return $failed
}

case "${1:-}" in
  build) build ;;
  run) shift; run "$@" ;;
  *) echo "usage: fuzz.sh build | run [seconds] [name...]" >&2; exit 2 ;;
esac
