#!/usr/bin/env bash
# Counts the runs of tstevent that show every key of the README's key script
# (1E 9E 2A 1E 9E AA 01) at ORVANE_KEY_INTERVAL_MS=0, with one busy process
# per core loading the machine: a run passes when it showed exactly the four
# status messages (events 1030, 30, 1030, 30 with data 00000000, 00000000,
# 00000001, 00000001) and exited with status 0. Each run starts in a fresh
# directory with its output captured; the failures are listed.
# Usage: measure_lossless.sh [runs]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-100}"
bash "$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" --target tstevent >/dev/null
program="$top/build/release/tstevent"

work="$(mktemp -d)"
busy=()
cleanup() {
  [ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

printf '1E 9E 2A 1E 9E AA 01\n' > "$work/keys.txt"
expected="1030 00000000 30 00000000 1030 00000001 30 00000001"

for _ in $(seq "$(nproc)"); do
  timeout 1800 sh -c 'while :; do :; done' &
  busy+=($!)
done

passed=0
for run in $(seq "$runs"); do
  dir="$(mktemp -d -p "$work")"
  status=0
  (cd "$dir" && ORVANE_SCANCODES="$work/keys.txt" ORVANE_KEY_INTERVAL_MS=0 ORVANE_DISPLAY=stream \
    exec timeout 60 "$program" </dev/null >"$dir/stdout" 2>"$dir/stderr") || status=$?
  # Each status message's event and data, in order.
  shown="$(awk '/tmpEvent\.the(Event|Data) / { printf "%s%s", sep, $NF; sep = " " }' "$dir/stdout")"
  if [ "$status" -eq 0 ] && [ "$shown" = "$expected" ]; then
    passed=$((passed + 1))
  else
    echo "run $run: exit status $status, shown: ${shown:-nothing}; standard error: $(head -c 300 "$dir/stderr")"
  fi
  rm -rf "$dir"
done

echo "lossless: $passed of $runs runs showed exactly the four status messages and exited 0" \
  "(key interval 0 ms, ${#busy[@]} busy processes on $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg))"
