#!/usr/bin/env bash
# Counts the instructions the memory manager's public calls take in
# tmemmgr_bench's workloads: runs each engine benchmark under callgrind,
# collecting only inside the bench's timed calls (timedCalls), and prints
# per row and number of live blocks the instructions per call of Allocate,
# DeAllocate and ReAllocate counted inclusively, of a release-then-allocate
# pair, and of one operation of the game bursts; for ReAllocate also the
# share of MemCopy in it, by line, since the resize path inlines it.
# Counts do not depend on the machine's load. Usage: count_tmemmgr.sh
# [sizes]; sizes default to "100 1000 10000 100000". BUILD chooses the
# build directory (default build/count: a 64-bit release build with
# debug information, which changes no instruction), CALLS the timed calls
# of each benchmark (default 300000: a fixed number of batches, so that
# two builds are counted over the same workload, which drifts as it runs),
# KEEP a folder to keep the callgrind files in (for callgrind_annotate by
# line), BENCH a benchmark program with debug information to run instead
# of building one.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
sizes="${1:-100 1000 10000 100000}"
bench="${BENCH:-}"
if [ -z "$bench" ]; then
  build="${BUILD:-$top/build/count}"
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g \
    -DORVANE_TESTS=OFF >/dev/null
  cmake --build "$build" -j 4 --target tmemmgr_bench >/dev/null
  bench="$build/tmemmgr_bench"
fi
out="${KEEP:-$(mktemp -d)}"
mkdir -p "$out"
[ -n "${KEEP:-}" ] || trap 'rm -rf "$out"' EXIT

# Runs one benchmark under callgrind; the file is named after it.
count() {
  local name="$1" file="$out/$2.out"
  valgrind --tool=callgrind --callgrind-out-file="$file" --collect-atstart=no \
    --toggle-collect='*timedCalls*' "$bench" --calls="${CALLS:-300000}" \
    --benchmark_filter="^$name(/iterations:[0-9]+)?\$" >/dev/null 2>&1 ||
    { echo "count_tmemmgr.sh: callgrind failed on $name" >&2; return 1; }
}

# Prints "function calls instructions" for the public calls made from the
# timed calls.
calls() {
  callgrind_annotate --inclusive=yes --tree=caller "$1" | awk '
    / < .*timedCalls/ {
      cost = $1; gsub(",", "", cost)
      n = $0; sub(/.*\(/, "", n); sub(/x\).*/, "", n); gsub(",", "", n)
      pendingCost += cost; pendingCalls += n; next }
    / \* / {
      if ($0 ~ /TMemoryManager::(Allocate|DeAllocate|ReAllocate)\(/ && pendingCalls > 0) {
        f = $0; sub(/.*TMemoryManager::/, "", f); sub(/\(.*/, "", f)
        print f, pendingCalls, pendingCost
      }
      pendingCost = 0; pendingCalls = 0; next }
    /^$/ { pendingCost = 0; pendingCalls = 0 }'
}

# Instructions per call of the functions named (summed), over the calls of
# the first of them.
perCall() {
  local file="$1"
  shift
  calls "$file" | awk -v names="$*" '
    BEGIN { n = split(names, f, " "); for (i = 1; i <= n; ++i) want[f[i]] = 1 }
    ($1 in want) { cost += $3; if ($1 == f[1]) calls += $2 }
    END { if (calls > 0) printf "%.0f", cost / calls; else printf "-" }'
}

# MemCopy's instructions per ReAllocate call: the lines of its body in
# tmemmgr.cpp, from its first line to the closing brace in column 0.
memCopyShare() {
  local n
  n=$(calls "$1" | awk '$1 == "ReAllocate" { calls += $2 } END { print calls + 0 }')
  callgrind_annotate --auto=yes --show-percs=no --context=1000000 "$1" 2>/dev/null | awk -v n="$n" '
    /^-- Auto-annotated source: / { inFile = $0 ~ /tmemmgr\.cpp$/; next }
    inFile && /  void MemCopy\(/ { body = 1 }
    body && !/=>/ { c = $1; gsub(",", "", c); if (c ~ /^[0-9]+$/) cost += c }
    body && /^ *[0-9,.]+  }$/ { body = 0 }
    END { if (n > 0) printf "%.0f", cost / n; else printf "-" }'
}

jobs=0
for live in $sizes; do
  for row in Allocate:StaticHeap DeAllocate:StaticHeap ReAllocate:StaticHeap \
    ReleaseAllocate:CachedHeap; do
    count "BM_${row%%:*}<${row##*:}>/$live" "${row%%:*}-$live" &
    jobs=$((jobs + 1))
    if [ "$jobs" -ge 4 ]; then wait -n; jobs=$((jobs - 1)); fi
  done
done
count "BM_GameBurst<StaticHeap>" GameBurst &
wait

printf "%-28s" "instructions per call, live"
for live in $sizes; do printf " %8s" "$live"; done
printf "\n"
row() {
  local label="$1" file="$2" counter="$3"
  shift 3
  printf "%-28s" "$label"
  for live in $sizes; do printf " %8s" "$("$counter" "$out/$file-$live.out" "$@")"; done
  printf "\n"
}
row Allocate Allocate perCall Allocate
row DeAllocate DeAllocate perCall DeAllocate
row ReAllocate ReAllocate perCall ReAllocate
row "  of which MemCopy" ReAllocate memCopyShare
row "Release then allocate" ReleaseAllocate perCall Allocate DeAllocate
printf "%-28s %8s (10000 live)\n" "Game bursts, per operation" \
  "$(calls "$out/GameBurst.out" | awk '{ cost += $3; calls += $2 }
    END { printf "%.0f", cost / calls }')"
