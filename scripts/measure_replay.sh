#!/usr/bin/env bash
# Whether a recorded session replays the same at ORVANE_KEY_INTERVAL_MS=0
# wherever it runs. A random script of 200 key events (letter taps, Shift
# around letters, grey arrows) is typed once, as fast as the program looks
# (interval 0, so the record's waits are a millisecond or two), with
# ORVANE_RECORD: that run's console and debug.log are the session. The
# record is then replayed at interval 0, each run in a fresh directory, and
# its console and log compared with the session's, byte for byte:
#   idle   on a quiet host            (runs, default 100)
#   strace under strace -f             (runs / 10)
#   big    in a directory of 10 000 files (runs / 10)
#   load   with one busy process per core (runs)
# Prints the differing runs and one line per condition.
# Usage: measure_replay.sh [runs] [tstevent]   (default: this tree's release build)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-100}"
program="${2:-}"
if [ -z "$program" ]; then
  bash "$top/scripts/deps.sh"
  cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$top/build/release" -j "$(nproc)" --target tstevent >/dev/null
  program="$top/build/release/tstevent"
fi
command -v strace >/dev/null || { echo "measure_replay.sh: strace is needed" >&2; exit 2; }

work="$(mktemp -d)"
busy=()
stop_load() {
  [ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null
  wait 2>/dev/null || true
  busy=()
}
trap 'stop_load; rm -rf "$work"' EXIT

# The random script: each line one key event's press and release.
awk -v seed="${SEED:-20261221}" 'BEGIN {
  srand(seed)
  n = split("1E:9E 30:B0 2E:AE 20:A0 12:92 21:A1 22:A2 23:A3 17:97 24:A4", letters, " ")
  split("48:C8 50:D0 4B:CB 4D:CD", arrows, " ")
  for (i = 0; i < 200; i++) {
    kind = int(rand() * 3)
    split(kind < 2 ? letters[int(rand() * n) + 1] : arrows[int(rand() * 4) + 1], key, ":")
    if (kind == 0) print key[1], key[2]
    else if (kind == 1) print "2A", key[1], key[2], "AA"
    else print "E0", key[1], "E0", key[2]
  }
  print "01"
}' > "$work/keys.txt"

mkdir "$work/session"
(cd "$work/session" && ORVANE_SCANCODES="$work/keys.txt" ORVANE_KEY_INTERVAL_MS=0 \
  ORVANE_RECORD="$work/record.txt" ORVANE_DISPLAY=stream \
  timeout 300 "$program" </dev/null >"$work/session.out" 2>"$work/session.err")
cp "$work/session/debug.log" "$work/session.log"
shown=$(grep -c "Stored Keyboard Status" "$work/session.out" || true)
echo "session: $shown status messages, $(grep -c '^+' "$work/record.txt") recorded bytes"

mkdir "$work/big"
(cd "$work/big" && for i in $(seq 10000); do : >"F$i.DAT"; done)

# Replays the record runs times in the condition; prints the differences.
replay() {
  local condition="$1" count="$2" same=0 dir status
  for run in $(seq "$count"); do
    if [ "$condition" = big ]; then
      dir="$work/big"
      rm -f "$dir/debug.log"
    else
      dir="$(mktemp -d -p "$work")"
    fi
    local wrap=()
    [ "$condition" = strace ] && wrap=(strace -f -o /dev/null)
    status=0
    (cd "$dir" && ORVANE_SCANCODES="$work/record.txt" ORVANE_KEY_INTERVAL_MS=0 ORVANE_DISPLAY=stream \
      timeout 300 "${wrap[@]}" "$program" </dev/null >"$work/replay.out" 2>"$work/replay.err") || status=$?
    if [ "$status" -eq 0 ] && cmp -s "$work/replay.out" "$work/session.out" &&
      cmp -s "$dir/debug.log" "$work/session.log"; then
      same=$((same + 1))
    else
      echo "$condition run $run: status $status, $(grep -c 'Stored Keyboard Status' "$work/replay.out" || true) of $shown messages; $(head -c 200 "$work/replay.err")"
    fi
    [ "$condition" = big ] || rm -rf "$dir"
  done
  echo "$condition: $same of $count replays gave the session's console and log" \
    "(load average $(cut -d ' ' -f 1-3 /proc/loadavg))"
}

replay idle "$runs"
replay strace $(( (runs + 9) / 10 ))
replay big $(( (runs + 9) / 10 ))
for _ in $(seq "$(nproc)"); do
  timeout 3600 sh -c 'while :; do :; done' &
  busy+=($!)
done
replay load "$runs"
stop_load
