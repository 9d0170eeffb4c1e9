#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test, each test program also
# whole in a shuffled order; then runs every test program under
# ThreadSanitizer, and each fuzz target of the file readers for a short
# while.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh asan
# A fresh order for the shuffled runs each time (gtest takes seeds up to
# 99999); VELMORA_TEST_SEED repeats an order.
seed=${VELMORA_TEST_SEED:-$(( ($(date +%s%N) / 1000) % 99999 + 1 ))}
echo "Shuffled test runs use seed $seed; repeat them with VELMORA_TEST_SEED=$seed bash scripts/test.sh,"
echo "or one program with build/asan/tests-bin/<program> --gtest_shuffle --gtest_random_seed=$seed"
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
bash scripts/tsan.sh
# About a minute in all; "scripts/fuzz.sh run <seconds>" fuzzes for longer.
bash scripts/fuzz.sh build
bash scripts/fuzz.sh run 15
