#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/*_fuzz.cpp) with clang, libFuzzer and the
# sanitizers into build/fuzz and, with the target's layout (32-bit,
# cmake/i686-linux-gnu.cmake), into build/fuzz32, and runs each for the given
# seconds (default 30), half of them in each build (rounded up), growing one
# corpus in build/fuzz/corpus/<target> from the seeds in fuzz/seeds/<target>.
# A crash, a leak or a hang fails the script: the input that reproduces it is
# kept in <build>/crashes/<target>/ and its path printed; `<build>/<target>
# <that file>` runs it again.
set -euo pipefail
seconds="${1:-30}"
case "$seconds" in
  '' | *[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;;
esac
top="$(cd "$(dirname "$0")/.." && pwd)"
corpora="$top/build/fuzz/corpus"
half=$(((seconds + 1) / 2))
bash "$top/scripts/deps.sh"
targets=()
for src in "$top"/fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
for build in fuzz fuzz32; do
  toolchain=()
  [ "$build" = fuzz32 ] && toolchain=(--toolchain "$top/cmake/i686-linux-gnu.cmake")
  cmake -S "$top" -B "$top/build/$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
    -DORVANE_SANITIZE=ON -DORVANE_FUZZ=ON -DORVANE_BENCHMARKS=OFF ${toolchain[@]+"${toolchain[@]}"} >/dev/null
  cmake --build "$top/build/$build" -j "$(nproc)" --target "${targets[@]}"
done

failed=0
for t in "${targets[@]}"; do
  for build in fuzz fuzz32; do
    out="$top/build/$build"
    corpus="$corpora/$t"
    crashes="$out/crashes/$t"
    scratch="$out/scratch/$t"
    log="$out/$t.log"
    mkdir -p "$corpus" "$crashes" "$scratch"
    seeds=()
    [ -d "$top/fuzz/seeds/$t" ] && seeds=("$top/fuzz/seeds/$t")
    dict=()
    [ -f "$top/fuzz/$t.dict" ] && dict=("-dict=$top/fuzz/$t.dict")
    status=0
    ORVANE_FUZZ_SCRATCH="$scratch" "$out/$t" -max_total_time="$half" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$crashes/" ${dict[@]+"${dict[@]}"} "$corpus" ${seeds[@]+"${seeds[@]}"} >"$log" 2>&1 || status=$?
    rm -rf "$scratch"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    if [ "$status" -eq 0 ]; then
      echo "$t ($build): ${runs:-?} inputs in ${half} s (${speed:-?}/s), no failure"
    else
      failed=1
      echo "$t ($build): FAILED (status $status) after ${runs:-?} inputs; log: $log" >&2
      grep -E '^(==[0-9]+==ERROR|SUMMARY|[a-z]+_fuzz: )' "$log" | head -5 >&2 || true
      sed -n 's/^.*Test unit written to \(.*\)$/\1/p' "$log" | while read -r input; do
        echo "$t ($build): reproducing input: $input (run: $out/$t $input)" >&2
      done
    fi
  done
done
exit "$failed"
