#!/usr/bin/env bash
# Measures the timer interrupt's lateness and the drawing's CPU with each
# display: stream (output to /dev/null), terminal (in an 80x25 tmux pane with
# true colour) and window (in an Xvfb desktop). Usage: measure_display.sh [seconds]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
bash "$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" --target display_lateness_bench >/dev/null
bench="$top/build/release/display_lateness_bench"
work="$(mktemp -d)"
trap 'tmux -S "$work/tmux.sock" kill-server 2>/dev/null || true; [ -f "$work/xvfb.pid" ] && kill "$(cat "$work/xvfb.pid")" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

# Standard input on /dev/null keeps the caller's terminal out of the runs; the
# bench puts an open pipe in its place, so that no end of input ends a run.
ORVANE_DISPLAY=stream "$bench" "$seconds" "$work/stream" >/dev/null </dev/null

printf 'set -g status off\n' > "$work/tmux.conf"
tmux -S "$work/tmux.sock" -f "$work/tmux.conf" new-session -d -x 80 -y 25 \
  "COLORTERM=truecolor ORVANE_DISPLAY=terminal '$bench' $seconds '$work/terminal'; touch '$work/terminal.done'"
while [ ! -e "$work/terminal.done" ]; do sleep 1; done

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/xdisplay" 2>/dev/null &
echo $! > "$work/xvfb.pid"
while ! grep -q . "$work/xdisplay" 2>/dev/null; do sleep 0.1; done
DISPLAY=":$(cat "$work/xdisplay")" ORVANE_DISPLAY=window "$bench" "$seconds" "$work/window" >/dev/null </dev/null

cat "$work/stream" "$work/terminal" "$work/window"
