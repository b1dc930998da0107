#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it with the given
# arguments (for instance /mail, /tray, /repair).  Without a display
# ($DISPLAY or $WAYLAND_DISPLAY) it says so and starts the program on a
# virtual X server (xvfb-run -a).
# Usage: scripts/run.sh [arguments]   (build directory: $RADEVADIV_BUILD or build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RADEVADIV_BUILD:-$root/build}

"$root/scripts/install-deps.sh"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target app >/dev/null

program="$build/app/Radevadiv"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are empty): starting on a virtual X server (xvfb-run -a)." >&2
  exec xvfb-run -a -s "-screen 0 1400x900x24" "$program" "$@"
fi
exec "$program" "$@"
