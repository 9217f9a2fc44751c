#!/usr/bin/env bash
# Runs the README's two key inputs, the piped text 'aA' Escape and the key
# script 1E 9E 2A 1E 9E AA 01, through the 64-bit and the 32-bit tstevent,
# each in a fresh directory, and compares their console output, standard
# error, exit status and debug.log byte for byte. Usage: compare_builds.sh
# [tstevent tstevent]; by default build/release/tstevent and
# build/release32/tstevent, which scripts/test.sh builds. Status 0 when
# every pair is identical, 1 when one differs (the file is named), 2 when a
# program is missing.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
programs=("${1:-$top/build/release/tstevent}" "${2:-$top/build/release32/tstevent}")
for i in 0 1; do
  [ -x "${programs[$i]}" ] || { echo "compare_builds.sh: no program ${programs[$i]}" >&2; exit 2; }
  programs[$i]="$(realpath "${programs[$i]}")"  # the runs start in directories of their own
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '1E 9E 2A 1E 9E AA 01\n' >"$work/keys.txt"

# Runs program $1 with input $2 (piped or script) in the fresh directory $3.
run() {
  local status=0
  mkdir "$3"
  if [ "$2" = script ]; then
    (cd "$3" && ORVANE_SCANCODES="$work/keys.txt" "$1" </dev/null >console.txt 2>errors.txt) || status=$?
  else
    (cd "$3" && printf 'aA\033' | "$1" >console.txt 2>errors.txt) || status=$?
  fi
  echo "$status" >"$3/status.txt"
}

failed=0
for input in piped script; do
  run "${programs[0]}" "$input" "$work/$input-0"
  run "${programs[1]}" "$input" "$work/$input-1"
  same=1
  for file in console.txt errors.txt status.txt debug.log; do
    if ! cmp -s "$work/$input-0/$file" "$work/$input-1/$file"; then
      echo "$input: $file differs between ${programs[0]} and ${programs[1]}" >&2
      same=0
      failed=1
    fi
  done
  [ "$same" -eq 1 ] && echo "$input: console ($(wc -c <"$work/$input-0/console.txt") bytes)," \
    "debug.log ($(wc -c <"$work/$input-0/debug.log") bytes), errors and status identical"
done
exit "$failed"
