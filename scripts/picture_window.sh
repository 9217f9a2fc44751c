#!/usr/bin/env bash
# Takes docs/window.png: tstevent in its window on a private Xvfb desktop,
# after Shift+A has been typed (its press and release), grabbed with xwd
# and converted with GraphicsMagick (netpbm's xwdtopnm misreads the byte
# order of Xvfb's 32-bit pixels in a window's grab). Escape then ends it.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
# Beyond the test tools: the PNG converter.
bash "$top/scripts/deps.sh" graphicsmagick
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" --target tstevent >/dev/null

work="$(mktemp -d)"
xvfb="" program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 20 s for a command to succeed.
wait_for() {
  for _ in $(seq 200); do
    "$@" && return 0
    sleep 0.1
  done
  echo "picture_window.sh: timed out waiting for: $*" >&2
  return 1
}
# The number of key statuses debug.log holds.
statuses() { grep -c "Stored Keyboard Status" "$work/debug.log" 2>/dev/null || true; }

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/xdisplay" 2>/dev/null &
xvfb=$!
wait_for grep -q . "$work/xdisplay"
export DISPLAY=":$(cat "$work/xdisplay")"

(cd "$work" && ORVANE_DISPLAY=window exec "$top/build/release/tstevent" </dev/null >/dev/null 2>&1) &
program=$!
window="$(timeout 30 xdotool search --sync --onlyvisible --pid "$program" | head -n 1)"
wait_for grep -q "running 2 TTimers" "$work/debug.log"
xdotool windowfocus --sync "$window"
xdotool keydown shift keydown a
wait_for test "$(statuses)" -ge 1
xdotool keyup a keyup shift
wait_for test "$(statuses)" -ge 2
sleep 0.5  # a few frames, so the window shows the last status
xwd -silent -id "$window" -out "$work/window.xwd"
mkdir -p "$top/docs"
gm convert "xwd:$work/window.xwd" "png:$top/docs/window.png"
# Held until the program ends: it polls for the press, which a short tap on
# a busy machine could slip past.
xdotool keydown Escape
wait "$program"
xdotool keyup Escape
program=""
echo "wrote $top/docs/window.png"
