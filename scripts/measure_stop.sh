#!/usr/bin/env bash
# What a stop of the process does to the PC's timer: runs pc_timing_bench
# with the main flow idle for the given seconds of the PC's time (default
# 30), stops it with SIGSTOP for the stop's seconds (default 10) a third of
# the way in, then continues it. The bench reports the longest gap between
# timer interrupts with the interrupts in the 100 ms after it (at 60 a
# second: 6, and at most one catch-up) and the count over the run against
# the PC's own running time, which leaves the stop out.
# Usage: measure_stop.sh [seconds] [stop seconds]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
stop="${2:-10}"
bash "$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" --target pc_timing_bench >/dev/null
"$top/build/release/pc_timing_bench" idle "$seconds" &
bench=$!
sleep $(( seconds / 3 ))
kill -STOP "$bench"
sleep "$stop"
kill -CONT "$bench"
status=0
wait "$bench" || status=$?
echo "stopped for $stop s after $(( seconds / 3 )) s; the bench's status $status"
