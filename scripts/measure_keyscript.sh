#!/usr/bin/env bash
# Measures the key script read as it goes, and typed text that types
# nothing:
# - a key script of `size_mb` megabytes of taps of A (`1E 9E` lines): the
#   peak resident memory (/usr/bin/time's maximum resident set size) and the
#   time from the start to the first status message on standard output, over
#   a run of 3 s;
# - tstevent </dev/zero, and an idle pipe (sleep | tstevent) to compare: the
#   processor time, user and system, over 10 s.
# PROGRAM chooses another tstevent (an older build, to compare).
# Usage: measure_keyscript.sh [size_mb]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
size_mb="${1:-1024}"
case "$size_mb" in
  '' | *[!0-9]*) echo "usage: $0 [size_mb]" >&2; exit 2 ;;
esac
if [ -z "${PROGRAM:-}" ]; then
  cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$top/build/release" -j "$(nproc)" --target tstevent >/dev/null
fi
program="${PROGRAM:-$top/build/release/tstevent}"
[ -x /usr/bin/time ] || { echo "measure_keyscript.sh: needs /usr/bin/time (package time)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# A megabyte of taps (6-byte lines), repeated.
awk 'BEGIN { for (i = 0; i < 1048576 / 6; i++) print "1E 9E" }' >tap.mb
for _ in $(seq "$size_mb"); do cat tap.mb; done >keys.txt
rm tap.mb

start=$(date +%s%N)
first=$(ORVANE_SCANCODES=keys.txt /usr/bin/time -v -o time.txt timeout -s INT 3 "$program" 2>/dev/null |
  while IFS= read -r line; do
    if [ -z "${seen:-}" ] && [[ "$line" == "Stored Keyboard Status"* ]]; then
      seen=1
      echo $(( ($(date +%s%N) - start) / 1000000 ))
    fi
  done || true)
rss=$(sed -n 's/^\tMaximum resident set size (kbytes): //p' time.txt)
echo "script of ${size_mb} MB: maximum resident set $((rss / 1024)) MB, first key after ${first:-none} ms"

cpu() {
  sed -n 's/^\tUser time (seconds): //p; s/^\tSystem time (seconds): //p' "$1" |
    awk '{ s += $1 } END { printf "%.2f s (%.1f %% of a core)\n", s, s * 10 }'
}
/usr/bin/time -v -o zero.txt timeout -s INT 10 "$program" </dev/zero >/dev/null 2>&1 || true
echo "tstevent </dev/zero over 10 s: $(cpu zero.txt)"
sleep 11 | /usr/bin/time -v -o idle.txt timeout -s INT 10 "$program" >/dev/null 2>&1 || true
echo "sleep | tstevent over 10 s: $(cpu idle.txt)"
