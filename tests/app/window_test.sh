#!/usr/bin/env bash
# The window as a person uses it: the demo with --window on a virtual display (Xvfb), SPIN clicked with the
# mouse (xdotool), a spin seen in the log, then the window closed, and a clean exit.
# Usage: window_test.sh REELHOST REELPACK GAMESERVER SOURCE_DIR
set -euo pipefail
reelhost=$1 reelpack=$2 gameserver=$3 source=$4

for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "window test: $tool is missing (scripts/install-deps installs it)"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "window test: $*"
  echo "--- stdout of reelhost (last lines)"; tail -n 20 "$work/out.txt" 2>/dev/null || true
  echo "--- stderr of reelhost"; cat "$work/err.txt" 2>/dev/null || true
  exit 1
}

# Waits up to $1 tenths of a second for the command that follows to succeed.
waitfor() {
  local n=$1; shift
  for ((i = 0; i < n; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

"$reelpack" "$source/demo/content" "$work/site" >/dev/null

# A screen large enough for the 720 x 1280 frame at its own size, so window and frame pixels are the same.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1000x1500x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
waitfor 100 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"

"$gameserver" --port 0 >"$work/port.txt" 2>"$work/gameserver.log" &
pids+=($!)
waitfor 100 test -s "$work/port.txt" || fail "the game server did not start"

# No sound card on a test machine: SDL's silent audio driver keeps ALSA's complaints out of stderr.
SDL_AUDIODRIVER=dummy REELHOST_GAME_SERVER="127.0.0.1:$(head -n 1 "$work/port.txt")" \
  "$reelhost" run --window --content "$work/site" --data "$work/data" >"$work/out.txt" 2>"$work/err.txt" &
game=$!
pids+=($game)

window=""
find_window() { window=$(xdotool search --name '^reelhost$' 2>/dev/null | head -n 1); [ -n "$window" ]; }
waitfor 200 find_window || fail "no window appeared"
# The slot screen is up once the game has logged in.
waitfor 300 grep -q '^login echoed' "$work/out.txt" || fail "the game did not log in"
grep -q '^spin 1:' "$work/out.txt" && fail "a spin happened before the click"

# SPIN sits at (550, 930) of the frame, counted from its top-left corner.
xdotool mousemove --window "$window" 550 930 click 1
waitfor 100 grep -q '^spin 1: ' "$work/out.txt" || fail "the click on SPIN did not spin"

# Closing the window (what a window manager's close button sends) ends the run: status 0, no complaint.
python3 "$source/tests/app/close_window.py" "$window"
waitfor 100 sh -c "! kill -0 $game 2>/dev/null" || fail "the game did not end when its window closed"
status=0
wait "$game" || status=$?
[ "$status" -eq 0 ] || fail "the game ended with status $status"
[ ! -s "$work/err.txt" ] || fail "the game wrote to stderr"
echo "window test: window opened, SPIN clicked, spin 1 played, window closed, status 0"
