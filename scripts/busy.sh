#!/usr/bin/env bash
# Runs a command on a busy machine: N processes (default: twice the
# processors) spin at normal priority beside it for as long as it runs, in
# its own session, so each of its threads gets a share of a processor as on
# a machine shared with builds and test runs. Linux shares the processors
# between sessions first: a program started from another terminal barely
# feels these processes, so run what you measure as the command. With
# `taskset -c 0-3 scripts/busy.sh -n 24 ...` the command and the 24 share
# four processors, about a sixth of a processor for each thread.
#   busy.sh [-n N] command [args...]   exits with the command's code
set -u
n=$(( 2 * $(nproc) ))
if [ "${1:-}" = "-n" ]; then n=$2; shift 2; fi
[ $# -gt 0 ] || { echo "usage: busy.sh [-n N] command [args...]" >&2; exit 2; }
pids=()
stop() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait "${pids[@]}" 2>/dev/null; }
trap stop EXIT
trap 'exit 143' TERM INT HUP
for _ in $(seq 1 "$n"); do
  ( trap 'exit 0' TERM; while :; do :; done ) &
  pids+=($!)
done
echo "busy: $n spinning processes beside the command" >&2
"$@"
