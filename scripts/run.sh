#!/usr/bin/env bash
# Builds the diagnostic and runs it in the current directory (it writes debug.log there).
# Installing and building report on standard error, so standard output carries
# only the program's.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/deps.sh" >&2
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" --target tstevent >&2
exec "$top/build/release/tstevent" "$@"
