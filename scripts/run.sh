#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts it on the
# simulated devices.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release
# A machine without a screen (a fresh server as root) gets a virtual one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting velmora2 on a virtual screen (Xvfb)."
  exec xvfb-run -a -s "-screen 0 1600x1000x24" build/release/bin/velmora2 "$@"
fi
exec build/release/bin/velmora2 "$@"
