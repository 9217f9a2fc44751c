#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/*_fuzz.cpp) with clang, libFuzzer and the
# sanitizers into build/fuzz, and runs each for the given seconds (default
# 30), growing its corpus in build/fuzz/corpus/<target> from the seeds in
# fuzz/seeds/<target>. A crash, a leak or a hang fails the script: the input
# that reproduces it is kept in build/fuzz/crashes/<target>/ and its path
# printed; `build/fuzz/<target> <that file>` runs it again.
set -euo pipefail
seconds="${1:-30}"
case "$seconds" in
  '' | *[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;;
esac
top="$(cd "$(dirname "$0")/.." && pwd)"
out="$top/build/fuzz"
bash "$top/scripts/deps.sh"
targets=()
for src in "$top"/fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
cmake -S "$top" -B "$out" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DORVANE_SANITIZE=ON -DORVANE_FUZZ=ON -DORVANE_BENCHMARKS=OFF >/dev/null
cmake --build "$out" -j "$(nproc)" --target "${targets[@]}"

failed=0
for t in "${targets[@]}"; do
  corpus="$out/corpus/$t"
  crashes="$out/crashes/$t"
  scratch="$out/scratch/$t"
  log="$out/$t.log"
  mkdir -p "$corpus" "$crashes" "$scratch"
  seeds=()
  [ -d "$top/fuzz/seeds/$t" ] && seeds=("$top/fuzz/seeds/$t")
  dict=()
  [ -f "$top/fuzz/$t.dict" ] && dict=("-dict=$top/fuzz/$t.dict")
  status=0
  ORVANE_FUZZ_SCRATCH="$scratch" "$out/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$crashes/" ${dict[@]+"${dict[@]}"} "$corpus" ${seeds[@]+"${seeds[@]}"} >"$log" 2>&1 || status=$?
  rm -rf "$scratch"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if [ "$status" -eq 0 ]; then
    echo "$t: ${runs:-?} inputs in ${seconds} s (${speed:-?}/s), no failure"
  else
    failed=1
    echo "$t: FAILED (status $status) after ${runs:-?} inputs; log: $log" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|[a-z]+_fuzz: )' "$log" | head -5 >&2 || true
    sed -n 's/^.*Test unit written to \(.*\)$/\1/p' "$log" | while read -r input; do
      echo "$t: reproducing input: $input (run: $out/$t $input)" >&2
    done
  fi
done
exit "$failed"
