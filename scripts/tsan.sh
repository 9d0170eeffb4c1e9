#!/usr/bin/env bash
# Builds the ThreadSanitizer flavour and runs the engine and plug-in host
# tests under it; any report from the program's code fails the run.
#   tsan.sh [gtest filter]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/build.sh tsan
# ThreadSanitizer needs its fixed address layout: kernels with a high mmap
# randomisation (vm.mmap_rnd_bits above 28) break it at start. Running the
# tests without address randomisation avoids that where the personality
# call is allowed.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
export QT_QPA_PLATFORM=offscreen
export VELMORA_PROGRAM_DIR="$root/build/tsan/bin"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
filter=${1:-*}
failed=0
for t in test_shared test_engine test_shell test_plugin_host; do
  if "${norandom[@]}" "build/tsan/tests-bin/$t" --gtest_filter="$filter" >"build/tsan/$t.log" 2>&1; then
    echo "$t under ThreadSanitizer: $(grep -o 'PASSED.*' "build/tsan/$t.log" | tail -1)"
  else
    echo "$t under ThreadSanitizer FAILED: see build/tsan/$t.log" >&2
    grep -E 'WARNING: ThreadSanitizer|SUMMARY|FAILED' "build/tsan/$t.log" | head -20 >&2
    failed=1
  fi
done
exit $failed
