#!/usr/bin/env bash
# Builds everything and runs every test through CTest, with the engine's
# invariant checks on (dbengine/core/engine_checks.h).  The fuzz targets run
# here as replays of their seed corpus and saved crash inputs; fuzzing itself
# is scripts/fuzz.sh.
# Usage: scripts/test.sh [build-dir]   (default: build/ in the checkout)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

"$root/scripts/install-deps.sh"

# ccache keyed on paths relative to the checkout, so a clone elsewhere hits the cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADEVADIV_WERROR=ON \
  -DRADEVADIV_ENGINE_CHECKS=ON
cmake --build "$build"
cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)"
