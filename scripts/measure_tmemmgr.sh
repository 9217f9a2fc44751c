#!/usr/bin/env bash
# Measures the memory manager against the host's allocator, and against the
# host's allocator with its per-thread cache and fast bins off (bins with
# in-block headers, a release coalescing at once): runs tmemmgr_bench
# pinned to one processor in rounds, each round one run of every benchmark
# in random order and one run of the host's benchmarks under
# GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.mxfast=0 (a
# process-wide setting, so a process of its own), the two in random order.
# Prints per operation and number of live blocks the medians over the rounds
# of the engine's, the host's and the cacheless host's time per call with
# the coefficient of variation beside each, the engine's ratio to each, and
# the same ratios less the do-nothing heap's time (the harness's own cost).
# Ratios are taken within the one run: the host's figures move from run to
# run on a shared machine. Usage: measure_tmemmgr.sh [rounds [benchmark
# filter]] (default 5 rounds); CPU chooses the processor (default the last),
# BUILD the build directory (default build/release), MIN_TIME each
# benchmark's least measured seconds (default 0.1; the untimed preparation
# of each batch makes a run take several times that), JSON a file to keep
# the raw results in, BENCH a benchmark program to run instead of building
# one.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-5}"
filter="${2:-.}"
cpu="${CPU:-$(($(nproc) - 1))}"
build="${BUILD:-$top/build/release}"
bench="${BENCH:-$build/tmemmgr_bench}"
if [ -z "${BENCH:-}" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j 4 --target tmemmgr_bench >/dev/null
fi
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
nocache="glibc.malloc.tcache_count=0:glibc.malloc.mxfast=0"

# The host's benchmarks among those the filter chooses, as one anchored
# pattern.
host="$("$bench" --benchmark_list_tests=true --benchmark_filter="$filter" |
  grep -F '<HostHeap>' | paste -sd'|')"
[ -n "$host" ] || host='^$'

# Runs the benchmarks of pattern once, in random order, as side, and keeps
# one line per benchmark: side, name, nanoseconds per call.
run() {
  local side="$1" pattern="$2" json="$dir/$1.json"
  taskset -c "$cpu" "$bench" --benchmark_filter="$pattern" --benchmark_repetitions=1 \
    --benchmark_enable_random_interleaving=true --benchmark_min_time="${MIN_TIME:-0.1}" \
    --benchmark_format=json >"$json"
  [ -z "${JSON:-}" ] || cat "$json" >>"$JSON"
  jq -r --arg side "$side" '.benchmarks[] | select(.run_type == "iteration")
    | [$side, .run_name, .per_op * 1e9] | @tsv' "$json" >>"$dir/lines"
}

[ -z "${JSON:-}" ] || : >"$JSON"
for ((round = 0; round < rounds; ++round)); do
  if ((RANDOM % 2)); then
    run all "$filter"
    GLIBC_TUNABLES="$nocache" run nocache "^($host)\$"
  else
    GLIBC_TUNABLES="$nocache" run nocache "^($host)\$"
    run all "$filter"
  fi
done

# One line per benchmark run: operation, heap (NoCacheHeap for the host's
# under the tunables), live blocks, nanoseconds, in the operations' order
# and by live blocks.
awk -F'\t' '{
    if (!match($2, /^BM_[A-Za-z]+<[A-Za-z]+>/)) next
    op = substr($2, 4, index($2, "<") - 4)
    heap = substr($2, index($2, "<") + 1, index($2, ">") - index($2, "<") - 1)
    live = index($2, "/") ? substr($2, index($2, "/") + 1) : "-"
    if ($1 == "nocache") heap = "NoCacheHeap"
    print op "\t" heap "\t" live "\t" $3
  }' "$dir/lines" |
  sort -t$'\t' -s -k1,1 -k3,3n |
  awk -F'\t' '
    { key = $1 "\t" $3; if (!(key in seen)) { seen[key] = 1; keys[++n] = key }
      v = ++count[key, $2]; sample[key, $2, v] = $4 }
    # The median and the coefficient of variation (sample standard deviation
    # over the mean) of one heap in one row; 0 when it did not run.
    function stats(k, heap,   m, i, j, t, s, q, mean) {
      m = count[k, heap]; median = 0; cv = 0
      if (m == 0) return
      for (i = 1; i <= m; ++i) x[i] = sample[k, heap, i]
      for (i = 2; i <= m; ++i)
        for (j = i; j > 1 && x[j - 1] > x[j]; --j) { t = x[j]; x[j] = x[j - 1]; x[j - 1] = t }
      median = m % 2 ? x[(m + 1) / 2] : (x[m / 2] + x[m / 2 + 1]) / 2
      for (i = 1; i <= m; ++i) s += x[i]
      mean = s / m
      for (i = 1; i <= m; ++i) q += (x[i] - mean) ^ 2
      cv = m > 1 && mean > 0 ? sqrt(q / (m - 1)) / mean : 0
    }
    function ratio(a, b) { return b > 0 ? a / b : 0 }
    END {
      printf "%-15s %7s | %14s %14s %14s | %6s %6s | %6s | %6s %6s\n", "operation", "live",
        "engine ns", "glibc ns", "no-cache ns", "/glibc", "/no-c", "null", "-glibc", "-no-c"
      for (i = 1; i <= n; ++i) {
        k = keys[i]; split(k, part, "\t")
        engine = count[k, "StaticHeap"] ? "StaticHeap" : "CachedHeap"
        stats(k, engine); e = median; ecv = cv
        stats(k, "HostHeap"); h = median; hcv = cv
        stats(k, "NoCacheHeap"); c = median; ccv = cv
        stats(k, "NullHeap"); z = median
        printf "%-15s %7s | %7.1f (%3.0f%%) %7.1f (%3.0f%%) %7.1f (%3.0f%%) | %6.2f %6.2f | %6.1f | %6.2f %6.2f\n",
          part[1], part[2], e, 100 * ecv, h, 100 * hcv, c, 100 * ccv, ratio(e, h), ratio(e, c),
          z, ratio(e - z, h - z), ratio(e - z, c - z)
      }
    }'
