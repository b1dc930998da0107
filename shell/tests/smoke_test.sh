#!/usr/bin/env bash
# The program as a user meets it, on a virtual X server (run under xvfb-run
# -a, as scripts/run.sh starts it without a display), in a home, XDG folders
# and runtime folder of its own:
#  1. no identity: the settings wizard, driven to its end by the Return key;
#     then "Tożsamość1" is open in the main window (found by its title);
#  2. the screen is grabbed and kept (PNG), the section bar's pictures probed;
#  3. a second start with /mail ends with 0 and the mail section shows;
#  4. a "Close" request over the socket ends the program with 0;
#  5. the next start opens the identity again without any repair offer.
# Usage: smoke_test.sh <program> <screen_probe> <folder for the pictures>
set -euo pipefail
program=$1
probe=$2
pictures=$3
mkdir -p "$pictures"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/run XDG_DOCUMENTS_DIR=$work/home/Documents
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
title="Velmo Radevadiv - Tożsamość1"

fail() { echo "FAIL: $*" >&2; exit 1; }

# The top-level windows' titles; windows that go while they are listed are
# skipped.
window_tree() { xwininfo -root -tree 2>/dev/null || true; }

# Waits up to $2 seconds for a top-level window titled exactly $1.
wait_title() {
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    if window_tree | grep -qF "\"$1\":"; then return 0; fi
    sleep 0.2
  done
  return 1
}

# Sends one request (frames) to the running program; prints its answer.
send_request() {
  python3 - "$XDG_RUNTIME_DIR/velmo-radevadiv/instance.sock" "$@" <<'PY'
import socket, struct, sys
frames = [f.encode() for f in sys.argv[2:]]
s = socket.socket(socket.AF_UNIX)
s.settimeout(10)
s.connect(sys.argv[1])
s.sendall(struct.pack(">I", len(frames)) + b"".join(struct.pack(">I", len(f)) + f for f in frames))
data = b""
while len(data) < 4 or len(data) < 4 + struct.unpack(">I", data[:4])[0]:
    chunk = s.recv(64)
    if not chunk:
        break
    data += chunk
print(data[4:].decode())
PY
}

# 1. The first start: the wizard, Return on every page.
"$program" &
first=$!
wait_title "Kreator ustawień" 30 || fail "no settings wizard"
# The wizard may close between the look and the key: a key sent to a window
# that has gone is not a failure; the identity's window below decides.
for _ in $(seq 1 12); do
  wizard=$(xdotool search --name "^Kreator ustawień$" 2>/dev/null | head -1 || true)
  [ -n "$wizard" ] || break
  xdotool windowactivate --sync "$wizard" >/dev/null 2>&1 || true
  xdotool key --window "$wizard" Return >/dev/null 2>&1 || true
  sleep 0.5
done
wait_title "$title" 60 || fail "the identity did not open"
if window_tree | grep -qF '"Naprawianie tożsamości":'; then fail "a recovery dialog came"; fi
sleep 1

# 2. The screen as the user sees it.
"$probe" grab "$pictures/first-start.png" || fail "the section bar is not on the screen"

# 3. A second start with /mail hands it over and ends with 0.
timeout 30 "$program" /mail || fail "the second start did not end with 0"
sleep 1
"$probe" grab "$pictures/mail.png" || fail "the section bar is gone after /mail"
"$probe" differ "$pictures/first-start.png" "$pictures/mail.png" || fail "the mail section did not show"
[ "$(pgrep -c -f "^$program" || true)" -le 1 ] || fail "a second program stayed"

# 4. "Close" ends the program with 0.
[ "$(send_request Close)" = "0" ] || fail "Close was not answered"
wait "$first" || fail "the program ended with $?"

# 5. The next start opens the identity again, no repair offered.
"$program" &
again=$!
wait_title "$title" 60 || fail "the identity did not open again"
sleep 1
if window_tree | grep -qF '"Naprawianie tożsamości":'; then fail "repair was offered"; fi
kill -TERM "$again"
wait "$again" || fail "SIGTERM: the program ended with $?"
echo "smoke test passed; pictures in $pictures"
