#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts it on the
# simulated devices.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release
exec build/release/bin/velmora2 "$@"
