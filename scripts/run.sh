#!/usr/bin/env bash
# Builds the diagnostic and runs it in the current directory (it writes debug.log there).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" --target tstevent
exec "$top/build/release/tstevent" "$@"
