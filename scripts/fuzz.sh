#!/usr/bin/env bash
# Fuzzes: builds the fuzz targets (fuzz/) with clang, libFuzzer and the
# sanitizers into their own build folder, then runs each for a time, starting
# from its seed corpus and saved crash inputs, through CTest (tests
# "fuzz.<name>", label "fuzz").  A crashing input is written to
# <build>/fuzz/artifacts/<name>/; once the fault is mended, keep it in
# fuzz/crashes/<name>/, where every test run replays it.
# Usage: scripts/fuzz.sh [-t seconds-per-target] [-j jobs] [-b build-dir] [target...]
#   -j: compile jobs and targets fuzzed at once.  Defaults: 60 seconds, as
#   many jobs as processors, build-fuzz/ in the checkout, every target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
jobs=$(nproc)
build=$root/build-fuzz
while getopts "t:j:b:" option; do
  case $option in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    b) build=$OPTARG ;;
    *) sed -n '/^# Usage/,/^#   many jobs/p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

"$root/scripts/install-deps.sh"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRADEVADIV_FUZZ=ON -DRADEVADIV_BENCH=OFF -DRADEVADIV_ENGINE_CHECKS=ON \
  -DRADEVADIV_FUZZ_SECONDS="$seconds"
if [ $# -eq 0 ]; then
  cmake --build "$build" -j "$jobs" --target fuzzers
  selection='^fuzz\.'
else
  cmake --build "$build" -j "$jobs" --target "$@"
  selection="^fuzz\\.($(IFS='|'; echo "$*"))\$"
fi
cd "$build"
ctest -L '^fuzz$' -R "$selection" --output-on-failure -j "$jobs"
