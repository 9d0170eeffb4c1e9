#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; then runs the engine and
# plug-in host tests under ThreadSanitizer, and each fuzz target of the file
# readers for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh asan
(
  export QT_QPA_PLATFORM=offscreen
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  cd build/asan
  ctest --output-on-failure -j "$(nproc)" --timeout 600
)
bash scripts/tsan.sh
# About a minute in all; "scripts/fuzz.sh run <seconds>" fuzzes for longer.
bash scripts/fuzz.sh build
bash scripts/fuzz.sh run 15
