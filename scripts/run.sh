#!/usr/bin/env bash
# Builds the diagnostic and runs it in the current directory (it writes debug.log there).
# Installing and building report on standard error, so standard output carries
# only the program's.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
# Only what building and running needs is installed, and the build (in
# build/run) leaves the tests and benchmarks out, which need the test kit.
bash "$top/scripts/deps.sh" --run >&2
cmake -S "$top" -B "$top/build/run" -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF \
  -DORVANE_BENCHMARKS=OFF >/dev/null
cmake --build "$top/build/run" -j "$(nproc)" --target tstevent >&2
exec "$top/build/run/tstevent" "$@"
