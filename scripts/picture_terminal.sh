#!/usr/bin/env bash
# Takes the picture of the terminal display, docs/terminal.png: tstevent in an
# 80x25 xterm with true colour on a private Xvfb, after a tap of a and one of
# Shift+A, so the page shows the last status message. Usage: picture_terminal.sh [output.png]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
output="$(realpath -m "${1:-$top/docs/terminal.png}")"
# Beyond the test tools: the terminal, its font and the PNG converter. xterm
# leaves COLORTERM out of its child's environment, so the child gets it set.
bash "$top/scripts/deps.sh" xterm fonts-dejavu-core graphicsmagick

work="$(mktemp -d)"
trap '[ -f "$work/xvfb.pid" ] && kill "$(cat "$work/xvfb.pid")" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/run"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/xdisplay" 2>/dev/null &
echo $! > "$work/xvfb.pid"
while ! grep -q . "$work/xdisplay" 2>/dev/null; do sleep 0.1; done
export DISPLAY=":$(cat "$work/xdisplay")"

# Waits up to $2 seconds (default 20) until the program's log holds the text
# $1; gives up at once when the terminal has closed.
wait_for_log() {
  for _ in $(seq $((${2:-20} * 10))); do
    grep -qF -- "$1" "$work/run/debug.log" 2>/dev/null && return 0
    kill -0 "$terminal" 2>/dev/null || break
    sleep 0.1
  done
  echo "picture_terminal.sh: the log never showed: $1" >&2
  exit 1
}

(cd "$work/run" && env -u ORVANE_DISPLAY -u ORVANE_SCANCODES -u ORVANE_KEY_INTERVAL_MS \
  LC_ALL=C.UTF-8 \
  xterm -T orvane-terminal -geometry 80x25+0+0 -b 0 -u8 -fa 'DejaVu Sans Mono' -fs 14 \
    -bg black -fg '#AAAAAA' -xrm 'XTerm*directColor: true' \
    -e env COLORTERM=truecolor bash "$top/scripts/run.sh") &
terminal=$!

window=""
for _ in $(seq 200); do
  window="$(xdotool search --name '^orvane-terminal$' 2>/dev/null | head -n 1)" && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "picture_terminal.sh: no terminal window" >&2; exit 1; }
# The terminal runs the diagnostic as the README says, building it first.
wait_for_log "TheTimer is currently running 2 TTimers" 900
xdotool mousemove 20 20 windowfocus --sync "$window"
xdotool key a
wait_for_log "AsAscii           == a"
xdotool key shift+a
wait_for_log "AsAscii           == A"
# Time for the timer handler to paint and the display to draw the page.
sleep 1
xwd -silent -id "$window" > "$work/terminal.xwd"
xdotool key Escape
wait "$terminal"

mkdir -p "$(dirname "$output")"
gm convert "xwd:$work/terminal.xwd" "png:$output"
echo "wrote $output"
