#!/usr/bin/env bash
# Builds everything and runs every test through CTest, with the engine's
# invariant checks on (dbengine/core/engine_checks.h).
# Usage: scripts/test.sh [build-dir]   (default: build/ in the checkout)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

"$root/scripts/install-deps.sh"

# ccache keyed on paths relative to the checkout, so a clone elsewhere hits the cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

# The fuzz targets, built with clang and the sanitizers, each run over its seed
# corpus and a bounded number of random inputs.
if ls "$root"/fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRADEVADIV_FUZZ=ON -DRADEVADIV_BENCH=OFF -DRADEVADIV_ENGINE_CHECKS=ON
  cmake --build "$build-fuzz" --target fuzzers
  (cd "$build-fuzz" && ctest -L fuzz --output-on-failure -j "$(nproc)")
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADEVADIV_WERROR=ON \
  -DRADEVADIV_ENGINE_CHECKS=ON
cmake --build "$build"
cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)"
