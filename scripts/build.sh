#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
#   build.sh release   optimised program in build/release/bin
#   build.sh asan      AddressSanitizer + UndefinedBehaviorSanitizer, with tests
#   build.sh tsan      ThreadSanitizer, with tests
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
jobs=${VELMORA_JOBS:-$(nproc)}
# Compiler-cache keys relative to the tree, so another clone or work tree of
# the same sources reuses what was compiled before.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
case "$flavour" in
  release) cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=ON >/dev/null ;;
  asan)    cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=ON -DVELMORA_BENCH=OFF >/dev/null ;;
  tsan)    cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON -DVELMORA_TESTS=ON -DVELMORA_BENCH=OFF >/dev/null ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac
cmake --build "build/$flavour" -j "$jobs"
