#!/usr/bin/env bash
# Installs the Debian packages that are missing, of those named as
# arguments and of one of two kits: with --run first, what building and
# running tstevent needs; without it, that and the test kit too (the tests,
# benchmarks, fuzz targets, tmux and Xvfb runs, the layout check, the
# installed package's pkg-config files, and the 32-bit builds: g++-multilib
# and the i386 packages of the libraries, for which the i386 architecture
# is added first when it is missing; the amd64 libclang-rt-14-dev carries
# the i386 runtimes too). While another install holds the package
# manager's lock, it waits (up to 5 minutes).
set -euo pipefail
run_kit=(cmake g++ make libncurses-dev ncurses-term libsdl2-dev zlib1g-dev console-data)
test_kit=(libgtest-dev libgmock-dev libbenchmark-dev tmux pkg-config xvfb xdotool x11-apps clang
  clang-format-14 libclang-rt-14-dev
  g++-multilib libgtest-dev:i386 libgmock-dev:i386 libsdl2-dev:i386 zlib1g-dev:i386
  libbenchmark-dev:i386 libncurses-dev:i386)
if [ "${1:-}" = --run ]; then
  shift
  packages=("${run_kit[@]}" "$@")
else
  packages=("${run_kit[@]}" "${test_kit[@]}" "$@")
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# apt-get with its arguments. DPkg::Lock::Timeout makes it wait for dpkg's
# lock; for the locks of the package lists and of the downloads it does not
# wait, so a run that found one of those held is started again.
apt_get() {
  local deadline=$((SECONDS + 300)) status errors
  while true; do
    status=0
    errors=$($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@" 2>&1 >&3) || status=$?
    if [ "$status" -ne 0 ] && grep -q '^E: Could not get lock' <<<"$errors" && [ "$SECONDS" -lt "$deadline" ]; then
      sleep 5
      continue
    fi
    [ -z "$errors" ] || echo "$errors" >&2
    return "$status"
  done 3>&1
}

echo "Installing: ${missing[*]}" >&2
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
  ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
