#!/usr/bin/env bash
# Measures the memory manager against the host's allocator: runs
# tmemmgr_bench pinned to one processor, each benchmark repeated and the
# repetitions randomly interleaved, and prints per operation and number of
# live blocks the medians of the engine's and the host's time per call with
# the coefficient of variation beside each, their ratio, and the same less
# the do-nothing heap's time (the harness's own cost). Ratios are taken
# within the one run: the host's figures move from run to run on a shared
# machine. Usage: measure_tmemmgr.sh [repetitions [benchmark filter]];
# CPU chooses the processor (default the last), BUILD the build directory
# (default build/release), MIN_TIME each repetition's least measured
# seconds (default 0.1; the untimed preparation of each batch makes a
# repetition take several times that), JSON a file to keep the raw results
# in, BENCH a benchmark program to run instead of building one.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
reps="${1:-5}"
filter="${2:-.}"
cpu="${CPU:-$(($(nproc) - 1))}"
build="${BUILD:-$top/build/release}"
bench="${BENCH:-$build/tmemmgr_bench}"
if [ -z "${BENCH:-}" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j 8 --target tmemmgr_bench >/dev/null
fi
out="${JSON:-$(mktemp)}"
[ -n "${JSON:-}" ] || trap 'rm -f "$out"' EXIT
taskset -c "$cpu" "$bench" --benchmark_filter="$filter" \
  --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_min_time="${MIN_TIME:-0.1}" \
  --benchmark_format=json >"$out"

# One line per aggregate: operation, heap, live blocks, statistic, per_op
# (nanoseconds for the median, a fraction for the coefficient of variation),
# in the operations' order and by live blocks.
jq -r '.benchmarks[] | select(.aggregate_name == "median" or .aggregate_name == "cv")
  | (.run_name | capture("^BM_(?<op>[A-Za-z]+)<(?<heap>[A-Za-z]+)>(/(?<live>[0-9]+))?$")) as $n
  | [$n.op, $n.heap, ($n.live // "-"), .aggregate_name,
     (if .aggregate_name == "median" then .per_op * 1e9 else .per_op end)] | @tsv' "$out" |
  sort -t$'\t' -s -k1,1 -k3,3n |
  awk -F'\t' '
    { key = $1 "\t" $3; if (!(key in seen)) { seen[key] = 1; keys[++n] = key }
      value[key, $2, $4] = $5 }
    END {
      printf "%-15s %7s | %14s %14s %6s | %6s | %8s %8s %6s\n", "operation", "live",
        "engine ns", "host ns", "ratio", "null", "engine-", "host-", "ratio-"
      for (i = 1; i <= n; ++i) {
        k = keys[i]; split(k, part, "\t")
        engine = ((k, "StaticHeap", "median") in value) ? "StaticHeap" : "CachedHeap"
        e = value[k, engine, "median"]; h = value[k, "HostHeap", "median"]
        z = value[k, "NullHeap", "median"]
        printf "%-15s %7s | %7.1f (%3.0f%%) %7.1f (%3.0f%%) %6.2f | %6.1f | %8.1f %8.1f %6.2f\n",
          part[1], part[2], e, 100 * value[k, engine, "cv"], h, 100 * value[k, "HostHeap", "cv"],
          e / h, z, e - z, h - z, (e - z) / (h - z)
      }
    }'
