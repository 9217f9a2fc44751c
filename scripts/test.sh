#!/usr/bin/env bash
# Builds and runs every test four times: an optimised build and a build
# under AddressSanitizer and UndefinedBehaviorSanitizer, each for the host
# (64-bit) and with the target's layout (32-bit, cmake/i686-linux-gnu.cmake);
# compares the two optimised builds' transcripts (scripts/compare_builds.sh);
# then builds the example against the installed package and runs it
# (scripts/example.sh), and runs each fuzz target for 30 seconds, half in
# each layout (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
for kind in release sanitize release32 sanitize32; do
  san=OFF
  case "$kind" in sanitize*) san=ON ;; esac
  options=(-DCMAKE_BUILD_TYPE=Release -DORVANE_SANITIZE=$san -DORVANE_WERROR=ON)
  case "$kind" in *32) options+=(--toolchain cmake/i686-linux-gnu.cmake) ;; esac
  echo "=== $kind build ==="
  cmake -S . -B "build/$kind" "${options[@]}" >/dev/null
  cmake --build "build/$kind" -j "$jobs"
  ctest --test-dir "build/$kind" -j "$jobs" --output-on-failure
done
echo "=== the 32-bit build's transcripts against the 64-bit build's ==="
bash scripts/compare_builds.sh
echo "=== example against the installed package ==="
bash scripts/example.sh
echo "=== fuzz targets ==="
bash scripts/fuzz.sh 30
