#!/usr/bin/env bash
# The emulated PC's timer beside the host's own limit: runs pc_timing_bench
# and, at the same time, cyclictest at the same 60 Hz with its timer thread
# in the scheduling class of the thread whose lateness is measured, the
# main thread where the handler runs (SCHED_OTHER), unpinned and with a
# timer slack of 1 ns as the program's threads; and beside it a second
# cyclictest in the clock thread's class (SCHED_FIFO 1, where the host
# grants it, as it does the clock thread), which wakes at the deadline in
# busy mode and hands the tick to the main thread; and in busy mode a
# third reference, busy_signal_bench: a bare timer thread signalling a
# thread that spins, the hand-over alone with nothing of the machine, since
# a sleeping cyclictest is woken at its deadline where a running thread on
# a loaded host first waits for a processor. Four conditions, busy
# and idle with and without one busy process per processor, each run
# `runs` times (default 5), the conditions of each round in random order.
# Prints per condition and run the p50, p99 and max of the timer
# interrupts' lateness and of the SCHED_OTHER cyclictest, their ratios, and
# the SCHED_FIFO cyclictest's, and in busy mode the busy thread's and the
# program's ratios to it; then the medians over the runs and whether the
# median ratios meet the goals: p50 at most 1.5 times the host's, p99 at
# most 1.2 times (the maxima have no goal), and in busy mode the same
# against the busy thread. Usage: measure_timer.sh
# [seconds [runs]] (default 8 s a run: about 3 minutes); BUILD the build
# directory (default build/release), BENCH a pc_timing_bench to run instead
# of building one (busy_signal_bench is taken from its folder).
set -euo pipefail
seconds="${1:-8}"
runs="${2:-5}"
if ! command -v cyclictest >/dev/null; then
  echo "measure_timer.sh: cyclictest is missing; install it with" \
    "'sudo apt-get install rt-tests'" >&2
  exit 2
fi
bench="${BENCH:-}"
if [ -z "$bench" ]; then
  top="$(cd "$(dirname "$0")/.." && pwd)"
  build="${BUILD:-$top/build/release}"
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j 4 --target pc_timing_bench busy_signal_bench >/dev/null
  bench="$build/pc_timing_bench"
fi
busyBench="$(dirname "$bench")/busy_signal_bench"
dir="$(mktemp -d)"
load=()
stopLoad() {
  for pid in "${load[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load[@]}"; do wait "$pid" 2>/dev/null || true; done
  load=()
}
trap 'stopLoad; rm -rf "$dir"' EXIT
cpus="$(nproc)"
fifo=0
! chrt -f 1 true 2>/dev/null || fifo=1

# cyclictest's thread pins itself to processor 0 once it starts: this
# frees it again.
unpinHost() {
  sleep 0.5
  local pid
  for pid in $(pgrep -P "$1" -x cyclictest || true); do
    taskset -a -p -c "0-$((cpus - 1))" "$pid" >/dev/null || true
  done
}

# Starts a cyclictest at 60 Hz for the run's seconds, its thread of class
# (other or fifo) and priority, its histogram to file.
startHost() {
  # The slack is set in a parent, so that cyclictest starts with it as its
  # default (its change of class puts the default back).
  sh -c 'echo 1 >/proc/self/timerslack_ns
         cyclictest --laptop --quiet --interval=16667 --duration="$1" \
           --priority="$2" --policy="$3" --histogram=100000 --histfile="$4" >/dev/null 2>&1' \
    - "$seconds" "$2" "$1" "$3" &
  hosts+=($!)
  unpinHost "$!" &
  hosts+=($!)
}

# p50, p99 and max of a bench's lateness line, "- - -" for none.
benchFigures() {
  awk -v prefix="$2" 'index($0, prefix) == 1 {
      n = split($0, w, /[ ,]+/)
      for (i = 1; i < n; ++i) if (w[i] == "p50" || w[i] == "p99" || w[i] == "max") f[w[i]] = w[i + 1]
      found = 1 }
    END { if (found) print f["p50"], f["p99"], f["max"]; else print "- - -" }' "$1"
}

# One run of condition ("busy" or "idle", "quiet" or "loaded"): appends
# "condition p50 p99 max host-p50 host-p99 host-max fifo-p50 fifo-p99
# fifo-max busy-p50 busy-p99 busy-max" (microseconds) to $dir/results.
runOnce() {
  local mode="$1" weight="$2" out="$dir/$1-$2"
  if [ "$weight" = loaded ]; then
    for ((i = 0; i < cpus; ++i)); do
      (while :; do :; done) &
      load+=($!)
    done
  fi
  hosts=()
  startHost other 0 "$out.other"
  if ((fifo)); then startHost fifo 1 "$out.fifo"; else : >"$out.fifo"; fi
  : >"$out.busy"
  if [ "$mode" = busy ]; then
    "$busyBench" "$seconds" >"$out.busy" &
    hosts+=($!)
  fi
  "$bench" "$mode" "$seconds" >"$out.bench" || true
  wait "${hosts[@]}"
  stopLoad
  grep -q '^timer lateness:' "$out.bench" || {
    echo "measure_timer.sh: pc_timing_bench $mode gave no lateness:" >&2
    cat "$out.bench" >&2
    exit 1
  }
  echo "$mode-$weight $(benchFigures "$out.bench" "timer lateness:")" \
    "$(hostFigures "$out.other")" "$(hostFigures "$out.fifo")" \
    "$(benchFigures "$out.busy" "busy thread lateness:")" >>"$dir/results"
}

# p50, p99 and max of a cyclictest histogram, in microseconds (- for none,
# overflow past its 100 ms).
hostFigures() {
  awk '
    function at(q,   target, sum, i) {
      target = int(q * total); sum = 0
      for (i = 0; i < bins; ++i) { sum += count[i]; if (sum > target) return i }
      return "overflow"
    }
    /^[0-9]+[ \t]+[0-9]+/ { count[$1 + 0] = $2 + 0; if ($1 + 1 > bins) bins = $1 + 1 }
    /^# Total:/ { total = $3 + 0 }
    /^# Max Latencies:/ { max = $4 + 0 }
    END { if (total > 0) print at(0.50), at(0.99), max; else print "- - -" }' "$1"
}

conditions=(busy-quiet idle-quiet busy-loaded idle-loaded)
for ((run = 0; run < runs; ++run)); do
  for condition in $(printf '%s\n' "${conditions[@]}" | shuf); do
    runOnce "${condition%-*}" "${condition#*-}"
  done
done

awk -v runs="$runs" -v seconds="$seconds" '
  function median(list, n,   x, i, j, t) {
    for (i = 1; i <= n; ++i) x[i] = list[i]
    for (i = 2; i <= n; ++i)
      for (j = i; j > 1 && x[j - 1] > x[j]; --j) { t = x[j]; x[j] = x[j - 1]; x[j - 1] = t }
    return n % 2 ? x[(n + 1) / 2] : (x[n / 2] + x[n / 2 + 1]) / 2
  }
  function ratio(a, b) { return b ~ /^[0-9.]+$/ && b > 0 ? a / b : "-" }
  # Fields 2 to 13 as read; 14 to 16 the program over the host, 17 and 18
  # its p50 and p99 over the busy thread.
  { n = ++seen[$1]; for (f = 2; f <= 13; ++f) v[$1, n, f] = $f
    v[$1, n, 14] = ratio($2, $5); v[$1, n, 15] = ratio($3, $6); v[$1, n, 16] = ratio($4, $7)
    v[$1, n, 17] = ratio($2, $11); v[$1, n, 18] = ratio($3, $12) }
  function cell(x, width, places) {
    return x ~ /^[0-9.]+$/ ? sprintf("%" width "." places "f", x) : sprintf("%" width "s", "-")
  }
  function row(k, r, f,   i, line) {
    line = sprintf("%-12s %4s |", k, r)
    for (i = 2; i <= 7; ++i) line = line " " cell(f[i], 7, 1) (i == 4 || i == 7 ? " |" : "")
    for (i = 14; i <= 16; ++i) line = line " " cell(f[i], 5, 2)
    line = line " |"
    for (i = 8; i <= 10; ++i) line = line " " cell(f[i], 6, 0)
    line = line " |"
    for (i = 11; i <= 13; ++i) line = line " " cell(f[i], 7, 1)
    line = line " |"
    for (i = 17; i <= 18; ++i) line = line " " cell(f[i], 5, 2)
    printf "%s", line
  }
  END {
    printf "%d runs of %d s a condition; microseconds late; host: cyclictest SCHED_OTHER, ", runs, seconds
    printf "fifo: cyclictest SCHED_FIFO 1, busy: busy_signal_bench (busy mode only)\n"
    printf "%-12s %4s | %23s | %23s | %17s | %20s | %23s | %11s\n", "", "", "program", "host",
      "program / host", "fifo", "busy thread", "prog / busy"
    printf "%-12s %4s | %7s %7s %7s | %7s %7s %7s | %5s %5s %5s | %6s %6s %6s | %7s %7s %7s | %5s %5s\n",
      "condition", "run", "p50", "p99", "max", "p50", "p99", "max", "p50", "p99", "max",
      "p50", "p99", "max", "p50", "p99", "max", "p50", "p99"
    split("busy-quiet idle-quiet busy-loaded idle-loaded", order, " ")
    for (c = 1; c <= 4; ++c) {
      k = order[c]; m = seen[k]
      for (r = 1; r <= m; ++r) {
        for (f = 2; f <= 18; ++f) one[f] = v[k, r, f]
        row(k, r, one); printf "\n"
      }
      for (f = 2; f <= 18; ++f) {
        numeric = 0
        for (r = 1; r <= m; ++r) if (v[k, r, f] ~ /^[0-9.]+$/) list[++numeric] = v[k, r, f]
        med[f] = numeric ? median(list, numeric) : "-"
      }
      row(k, "med", med)
      printf "  p50 %s, p99 %s", med[14] <= 1.5 ? "met" : "NOT met", med[15] <= 1.2 ? "met" : "NOT met"
      if (med[17] != "-")
        printf "; against the busy thread p50 %s, p99 %s", med[17] <= 1.5 ? "met" : "NOT met",
          med[18] <= 1.2 ? "met" : "NOT met"
      printf "\n"
    }
  }' "$dir/results"
