#!/usr/bin/env bash
# Builds and runs every test twice: an optimised build and a build under
# AddressSanitizer and UndefinedBehaviorSanitizer; then builds the example
# against the installed package and runs it (scripts/example.sh), and runs
# each fuzz target for 30 seconds (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
for kind in release sanitize; do
  san=OFF
  [ "$kind" = sanitize ] && san=ON
  echo "=== $kind build ==="
  cmake -S . -B "build/$kind" -DCMAKE_BUILD_TYPE=Release -DORVANE_SANITIZE=$san -DORVANE_WERROR=ON >/dev/null
  cmake --build "build/$kind" -j "$jobs"
  ctest --test-dir "build/$kind" -j "$jobs" --output-on-failure
done
echo "=== example against the installed package ==="
bash scripts/example.sh
echo "=== fuzz targets ==="
bash scripts/fuzz.sh 30
