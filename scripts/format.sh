#!/usr/bin/env bash
# Formats the C++ sources with clang-format 14 and .clang-format;
# with --check it changes nothing and fails, naming the files, when one is
# not formatted. Other versions of clang-format lay some lines out otherwise,
# so the version is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(command -v clang-format-14 || true)
if [ -z "$tool" ]; then
  echo "format.sh: clang-format-14 is not installed (bash scripts/deps.sh installs it)" >&2
  exit 2
fi
mapfile -t files < <(find . -path ./build -prune -o -path './build-*' -prune -o -path ./run -prune -o \
  \( -name '*.cpp' -o -name '*.h' \) -type f -print | sort)
if [ "${1:-}" = --check ]; then
  "$tool" --dry-run -Werror "${files[@]}"
else
  "$tool" -i "${files[@]}"
fi
