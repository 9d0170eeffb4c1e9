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
# Each run's time limit, in seconds: a program that hangs fails then instead
# of holding the stage up for ever. The whole stage, every program side by
# side, took 9 minutes on a busy machine (README): a run is given twice that.
export VELMORA_TSAN_TIMEOUT=${VELMORA_TSAN_TIMEOUT:-1200}

# One test program, or one part of it ($2 of $3 parts, gtest's shards); its
# log goes to build/tsan/<program>.log, or <program>.<part>.log.
run_one() {
  local t=$1 part=${2:-0} parts=${3:-1} log="build/tsan/$1.log" name=$1
  if [ "$parts" -gt 1 ]; then
    log="build/tsan/$t.$part.log"
    name="$t (part $((part + 1)) of $parts)"
  fi
  # ThreadSanitizer needs its fixed address layout: kernels with a high mmap
  # randomisation (vm.mmap_rnd_bits above 28) break it at start. Running the
  # tests without address randomisation avoids that where the personality
  # call is allowed.
  local norandom=()
  if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
  local rc=0
  GTEST_TOTAL_SHARDS=$parts GTEST_SHARD_INDEX=$part \
    timeout --kill-after=30 "$VELMORA_TSAN_TIMEOUT" \
    "${norandom[@]}" "build/tsan/tests-bin/$t" --gtest_filter="$TSAN_FILTER" >"$log" 2>&1 || rc=$?
  if [ $rc -eq 0 ]; then
    echo "$name under ThreadSanitizer: $(grep -o 'PASSED.*' "$log" | tail -1)"
  else
    {
      echo "$name under ThreadSanitizer FAILED: see $log"
      # timeout's codes: the limit passed (124), or the run had to be killed
      # after it (137).
      if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
        echo "$name did not end within $VELMORA_TSAN_TIMEOUT s; the test it was in: $(grep -E '^\[ RUN      \]' "$log" | tail -1)"
      fi
      grep -E 'WARNING: ThreadSanitizer|SUMMARY|FAILED' "$log" | head -20
      # What each failed check said, so that a failure on a machine whose
      # log is gone can still be told.
      grep -E -A6 '^[^ ]+:[0-9]+: Failure$' "$log" | head -60
      echo "Repeat it (from $PWD) with:"
      echo "  $(repeat_command "$t" "$part" "$parts" "${norandom[@]}")"
    } >&2
    return 1
  fi
}

# The command that runs one test program (or its part) again as run_one
# ran it, with the same environment, to paste into a shell.
repeat_command() {
  local t=$1 part=$2 parts=$3
  shift 3
  local words=(QT_QPA_PLATFORM="$QT_QPA_PLATFORM" VELMORA_PROGRAM_DIR="$VELMORA_PROGRAM_DIR"
               TSAN_OPTIONS="$TSAN_OPTIONS")
  if [ "$parts" -gt 1 ]; then words+=(GTEST_TOTAL_SHARDS="$parts" GTEST_SHARD_INDEX="$part"); fi
  words+=("$@" "build/tsan/tests-bin/$t" --gtest_filter="$TSAN_FILTER")
  printf '%q ' "${words[@]}" | sed -e 's/ $//'
}
export -f run_one repeat_command

# How long the program's whole shuffled run took under AddressSanitizer, in
# seconds (ctest's log of its last run, which scripts/test.sh makes just
# before); nothing when there is no record.
asan_seconds() {
  awk -v name="\"$1.shuffled\"" '$1 == name && $2 == "time" && $3 == "elapsed:" {
    split($4, t, ":"); print t[1] * 3600 + t[2] * 60 + t[3] }' build/asan/Testing/Temporary/LastTest.log 2>/dev/null |
    tail -1
}

# The runs to make, longest first, so that the stage does not end waiting on
# a long one that started last: a program that took long under
# AddressSanitizer is split into parts of about 45 seconds of that (at most
# four), which run side by side; a program without a record runs whole and
# goes first.
plan() {
  local t seconds parts part
  for t in $(ls build/tsan/tests-bin | grep '^test_'); do
    # No record (a build whose tests have not run) is no failure.
    seconds=$(asan_seconds "$t" || true)
    parts=1
    if [ -n "$seconds" ]; then parts=$(( (seconds + 44) / 45 )); fi
    [ "$parts" -ge 1 ] || parts=1
    [ "$parts" -le 4 ] || parts=4
    for ((part = 0; part < parts; part++)); do
      echo "$(( ${seconds:-999999} / parts )) $t $part $parts"
    done
  done | sort -k1,1nr -k2,2 -k3,3n | cut -d' ' -f2-
}

# The runs side by side, as many at a time as the build runs jobs.
plan | xargs -P "${VELMORA_JOBS:-$(nproc)}" -L1 bash -c 'run_one "$@"' _
