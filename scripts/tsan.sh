#!/usr/bin/env bash
# Builds the ThreadSanitizer flavour and runs every test program under it:
# the acquisition and one-shot read threads, the data-file writers, the
# plug-in feeding, the preview and the simulated devices' own threads run
# in them. Any report from the program's code fails the run; what the
# sanitizer cannot see inside the Qt libraries is listed in scripts/tsan.supp.
#   tsan.sh [gtest filter]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/build.sh tsan
export QT_QPA_PLATFORM=offscreen
export VELMORA_PROGRAM_DIR="$root/build/tsan/bin"
# Every report is printed; a program with one exits with 66 at its end.
export TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
export TSAN_FILTER=${1:-*}

# One test program; its log goes to build/tsan/<program>.log.
run_one() {
  local t=$1 log="build/tsan/$1.log"
  # ThreadSanitizer needs its fixed address layout: kernels with a high mmap
  # randomisation (vm.mmap_rnd_bits above 28) break it at start. Running the
  # tests without address randomisation avoids that where the personality
  # call is allowed.
  local norandom=()
  if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
  if "${norandom[@]}" "build/tsan/tests-bin/$t" --gtest_filter="$TSAN_FILTER" >"$log" 2>&1; then
    echo "$t under ThreadSanitizer: $(grep -o 'PASSED.*' "$log" | tail -1)"
  else
    {
      echo "$t under ThreadSanitizer FAILED: see $log"
      grep -E 'WARNING: ThreadSanitizer|SUMMARY|FAILED' "$log" | head -20
      # What each failed check said, so that a failure on a machine whose
      # log is gone can still be told.
      grep -E -A6 '^[^ ]+:[0-9]+: Failure$' "$log" | head -60
    } >&2
    return 1
  fi
}
export -f run_one

# The test programs, longest first, so that the stage does not end waiting
# on a long one that started last: by how long the program's whole shuffled
# run took under AddressSanitizer (ctest's record of its last run, which
# scripts/test.sh makes just before); a program without a record goes first.
longest_first() {
  local costs=build/asan/Testing/Temporary/CTestCostData.txt t seconds
  for t in $(ls build/tsan/tests-bin | grep '^test_'); do
    seconds=$(awk -v name="$t.shuffled" '$1 == name { print int($3) }' "$costs" 2>/dev/null || true)
    echo "${seconds:-999999} $t"
  done | sort -k1,1nr -k2,2 | cut -d' ' -f2
}

# The programs side by side, as many at a time as the build runs jobs.
longest_first | xargs -P "${VELMORA_JOBS:-$(nproc)}" -I{} bash -c 'run_one {}'
