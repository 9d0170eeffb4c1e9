#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts it on the
# simulated devices. Without a display there is no window to start: the
# simulated devices are recorded for a few seconds instead, and where the
# record is and how to look at it is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: recording the simulated devices instead of opening the window."
  exec build/release/tools-bin/record_demo
fi
exec build/release/bin/velmora2 "$@"
