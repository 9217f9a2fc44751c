#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the fuzz targets need,
# and those named as arguments, only those missing. The 32-bit builds take
# g++-multilib and the i386 packages of the libraries, so the i386
# architecture is added first when it is missing (the amd64
# libclang-rt-14-dev carries the i386 runtimes too). While another install
# holds the package manager's lock, it waits (up to 5 minutes).
set -euo pipefail
packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev tmux
  libsdl2-dev zlib1g-dev libncurses-dev ncurses-term pkg-config console-data xvfb xdotool x11-apps clang
  clang-format-14 libclang-rt-14-dev
  g++-multilib libgtest-dev:i386 libgmock-dev:i386 libsdl2-dev:i386 zlib1g-dev:i386
  libbenchmark-dev:i386 libncurses-dev:i386 "$@")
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
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
