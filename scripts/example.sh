#!/usr/bin/env bash
# Installs the release build into build/install, builds examples/engine_tour
# against the installed package, as a program of a user's own would be, and
# runs it in a fresh directory: it must succeed and log what it showed.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cmake --install "$top/build/release" --prefix "$top/build/install" >/dev/null
cmake -S "$top/examples/engine_tour" -B "$top/build/tour" -DCMAKE_PREFIX_PATH="$top/build/install" >/dev/null
cmake --build "$top/build/tour" >/dev/null
run="$(mktemp -d)"
trap 'rm -rf "$run"' EXIT
(cd "$run" && "$top/build/tour/engine_tour" >out.txt)
grep -q 'read back "Hello from the static heap"' "$run/out.txt"
grep -q 'read back "Hello from the static heap"' "$run/DEBUG.LOG"
echo "engine_tour: built against the installed package, ran and logged"
