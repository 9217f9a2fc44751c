#!/usr/bin/env bash
# Measures the processor time tstevent takes while it waits in its watch loop
# with both timers running, with each display: stream (output to /dev/null),
# terminal (in an 80x25 tmux pane with true colour) and window (in an Xvfb
# desktop). The span starts a second after debug.log shows the set-up done
# ("running 2 TTimers", the third timer count), so start-up is left out; the
# time is that of all the program's threads, user and system, from each
# thread's schedstat in nanoseconds, as a share of one core over the wall
# time. Escape then ends each run. Usage: measure_idle.sh [seconds]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
bash "$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" --target tstevent >/dev/null
program="$top/build/release/tstevent"

work="$(mktemp -d)"
pid="" xvfb="" figure=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  tmux -S "$work/tmux.sock" kill-server 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 30 s for a command to succeed.
wait_for() {
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  echo "measure_idle.sh: timed out waiting for: $*" >&2
  return 1
}
gone() { ! kill -0 "$1" 2>/dev/null; }

# Nanoseconds on a processor, summed over the process's threads.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ ns += $1 } END { printf "%d\n", ns }'; }

# Measures the program running as $pid in directory $1; the figure goes to
# $figure.
measure() {
  wait_for grep -qs "running 2 TTimers" "$1/debug.log"
  sleep 1
  local wall0 cpu0 wall1 cpu1
  wall0="$(date +%s%N)" cpu0="$(cpu_ns "$pid")"
  sleep "$seconds"
  wall1="$(date +%s%N)" cpu1="$(cpu_ns "$pid")"
  figure="$(awk -v c=$((cpu1 - cpu0)) -v w=$((wall1 - wall0)) \
    'BEGIN { printf "%.2f %% of one core (%.3f s of processor time in %.1f s)", 100 * c / w, c / 1e9, w / 1e9 }')"
}

# Standard input for stream and window: a pipe that stays open (read and
# write ends both held here), since typed text that ends would end the run
# as a hang-up; a byte 1Bh written into it is the Escape that ends the run.
mkfifo "$work/stdin"
exec 3<>"$work/stdin"

mkdir "$work/stream"
(cd "$work/stream" && ORVANE_DISPLAY=stream exec "$program" <&3 >/dev/null 2>"$work/stream/stderr") &
pid=$!
measure "$work/stream"
printf '\033' >&3
status=0
wait "$pid" || status=$?
pid=""
echo "display stream: $figure, exit status $status" >> "$work/report"

mkdir "$work/terminal"
printf 'set -g status off\n' > "$work/tmux.conf"
tmux -S "$work/tmux.sock" -f "$work/tmux.conf" new-session -d -x 80 -y 25 \
  "cd '$work/terminal' && COLORTERM=truecolor ORVANE_DISPLAY=terminal '$program'; echo \$? > '$work/terminal/status'"
shell="$(tmux -S "$work/tmux.sock" display-message -p '#{pane_pid}')"
wait_for grep -q . "/proc/$shell/task/$shell/children"
pid="$(cat "/proc/$shell/task/$shell/children")"
pid="${pid%% *}"
measure "$work/terminal"
tmux -S "$work/tmux.sock" send-keys Escape
wait_for test -s "$work/terminal/status"
pid=""
echo "display terminal: $figure, exit status $(cat "$work/terminal/status")" >> "$work/report"

mkdir "$work/window"
Xvfb -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp 4>"$work/xdisplay" 2>/dev/null &
xvfb=$!
wait_for grep -q . "$work/xdisplay"
export DISPLAY=":$(cat "$work/xdisplay")"
(cd "$work/window" && ORVANE_DISPLAY=window exec "$program" <&3 >/dev/null 2>"$work/window/stderr") &
pid=$!
window="$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)"
measure "$work/window"
xdotool windowfocus --sync "$window"
# Held until the program ends, as a key held on a real keyboard.
xdotool keydown Escape
status=0
wait "$pid" || status=$?
xdotool keyup Escape
pid=""
echo "display window: $figure, exit status $status" >> "$work/report"

cat "$work/report"
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
