#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test on its own, and each test
# program whole in a shuffled order; then runs every test program under
# ThreadSanitizer, and each fuzz target for a short while. Each stage prints
# its time at its end.
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs one stage and says how long it took, also when it fails.
stage() {
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  local took=$((SECONDS - start))
  printf '== %s: %dm%02ds%s\n' "$name" $((took / 60)) $((took % 60)) "$([ $rc -eq 0 ] || echo ", FAILED")"
  return $rc
}

# A fresh order for the shuffled runs each time (gtest takes seeds up to
# 99999); VELMORA_TEST_SEED repeats an order.
seed=${VELMORA_TEST_SEED:-$(( ($(date +%s%N) / 1000) % 99999 + 1 ))}

run_tests() {
  echo "Shuffled test runs use seed $seed; repeat them with VELMORA_TEST_SEED=$seed bash scripts/test.sh,"
  echo "or one program with QT_QPA_PLATFORM=offscreen VELMORA_PROGRAM_DIR=$PWD/build/asan/bin" \
       "build/asan/tests-bin/<program> --gtest_shuffle --gtest_random_seed=$seed"
  (
    export QT_QPA_PLATFORM=offscreen
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export GTEST_RANDOM_SEED=$seed
    cd build/asan
    ctest --output-on-failure -j "$(nproc)" --timeout 600 || {
      echo "Tests failed; the shuffled runs used seed $seed" >&2
      exit 1
    }
  )
}

all_start=$SECONDS
stage "installing what is missing" bash scripts/install-deps.sh
stage "AddressSanitizer build" bash scripts/build.sh asan
stage "tests under AddressSanitizer" run_tests
stage "ThreadSanitizer build" bash scripts/build.sh tsan
# tsan.sh builds the flavour too: here that finds nothing left to do.
stage "tests under ThreadSanitizer" bash scripts/tsan.sh
# 15 seconds a target, several side by side; "scripts/fuzz.sh run <seconds>"
# fuzzes for longer.
stage "fuzz build" bash scripts/fuzz.sh build
stage "fuzz runs" bash scripts/fuzz.sh run 15
took=$((SECONDS - all_start))
printf '== the whole test command: %dm%02ds\n' $((took / 60)) $((took % 60))
