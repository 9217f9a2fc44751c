#!/usr/bin/env bash
# Installs the release build into build/install, builds examples/engine_tour
# against the installed package twice, as a program of a user's own would
# be: with CMake (find_package(orvane 2.0 COMPONENTS engine)) and with plain
# g++ and pkg-config's orvane-engine; runs each in a fresh directory: it
# must succeed and log what it showed. Then checks that the installed
# tstevent answers --version with the package's version, and that a
# program of the host's own links with pkg-config's orvane-host and with
# CMake's component host (where SDL2 cannot be found). The 32-bit
# release build is installed into the same prefix first, its libraries and
# package in lib/i386-linux-gnu (bin/tstevent is the 64-bit one, installed
# last), and the example is built against it with CMake and run too.
# Last, the example's heap_check, built beside it, whose second release of
# a block goes unsaid unless ORVANE_HEAP_CHECK=1, which must stop it at
# that call with status 1 and the call's line on standard error.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
install="$top/build/install"
rm -rf "$install"
cmake --install "$top/build/release32" --prefix "$install" >/dev/null
cmake --install "$top/build/release" --prefix "$install" >/dev/null
cmake -S "$top/examples/engine_tour" -B "$top/build/tour" -DCMAKE_PREFIX_PATH="$install" >/dev/null
cmake --build "$top/build/tour" >/dev/null
flags="$(PKG_CONFIG_PATH="$install/lib/pkgconfig" pkg-config --cflags --libs orvane-engine)"
# shellcheck disable=SC2086 # the flags are words
g++ "$top/examples/engine_tour/engine_tour.cpp" -o "$top/build/tour/engine_tour_pkgconfig" $flags
run="$(mktemp -d)"
trap 'rm -rf "$run"' EXIT
for program in engine_tour engine_tour_pkgconfig; do
  rm -rf "${run:?}"/*
  (cd "$run" && "$top/build/tour/$program" >out.txt)
  grep -q 'read back "Hello from the static heap"' "$run/out.txt"
  grep -q 'read back "Hello from the static heap"' "$run/DEBUG.LOG"
  echo "$program: built against the installed package, ran and logged"
done
version="$(PKG_CONFIG_PATH="$install/lib/pkgconfig" pkg-config --modversion orvane-engine)"
"$install/bin/tstevent" --version | grep -q "^tstevent of the Orvane project $version,"
echo "tstevent $version: installed in bin/"
printf '#include "host/power.h"\nint main() { PC_PowerOn(); PC_PowerOff(); }\n' >"$run/host.cpp"
# shellcheck disable=SC2046 # the flags are words
g++ -std=c++20 "$run/host.cpp" -o "$run/host" $(PKG_CONFIG_PATH="$install/lib/pkgconfig" pkg-config --cflags --libs orvane-host)
"$run/host" </dev/null
echo "orvane-host: a powered program built with pkg-config ran"
# The same program with CMake's component host, where SDL2 cannot be found:
# the window display loads SDL2 when it starts, so linking does not need it.
mkdir "$run/hostcmake"
cp "$run/host.cpp" "$run/hostcmake/"
cat >"$run/hostcmake/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.24)
project(host_program LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(orvane 2.0 REQUIRED COMPONENTS engine host)
add_executable(host host.cpp)
target_link_libraries(host PRIVATE orvane::engine orvane::host)
CMAKE
cmake -S "$run/hostcmake" -B "$run/hostcmake/build" -DCMAKE_PREFIX_PATH="$install" \
  -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON >/dev/null
cmake --build "$run/hostcmake/build" >/dev/null
"$run/hostcmake/build/host" </dev/null
echo "orvane::host: a powered program built with CMake, without SDL2 to find, ran"
cmake -S "$top/examples/engine_tour" -B "$top/build/tour32" -DCMAKE_PREFIX_PATH="$install" \
  --toolchain "$top/cmake/i686-linux-gnu.cmake" >/dev/null
cmake --build "$top/build/tour32" >/dev/null
rm -rf "${run:?}"/*
(cd "$run" && "$top/build/tour32/engine_tour" >out.txt)
grep -q 'read back "Hello from the static heap"' "$run/out.txt"
grep -q 'read back "Hello from the static heap"' "$run/DEBUG.LOG"
echo "engine_tour (32-bit): built against the package in lib/i386-linux-gnu, ran and logged"
flags32="$(PKG_CONFIG_PATH="$install/lib/i386-linux-gnu/pkgconfig" pkg-config --cflags --libs orvane-engine)"
# shellcheck disable=SC2086 # the flags are words
g++ -m32 -march=i686 -msse2 "$top/examples/engine_tour/engine_tour.cpp" -o "$top/build/tour32/engine_tour_pkgconfig" $flags32
rm -rf "${run:?}"/*
(cd "$run" && "$top/build/tour32/engine_tour_pkgconfig" >out.txt)
grep -q 'read back "Hello from the static heap"' "$run/DEBUG.LOG"
echo "engine_tour_pkgconfig (32-bit): built with the package's pkg-config in lib/i386-linux-gnu, ran"
checked="$top/build/tour/heap_check"
"$checked" </dev/null >"$run/out.txt" 2>"$run/err.txt"
[ "$(tail -n 1 "$run/out.txt")" = "released them again, and nothing was said" ]
[ ! -s "$run/err.txt" ]
status=0
ORVANE_HEAP_CHECK=1 "$checked" </dev/null >"$run/out.txt" 2>"$run/err.txt" || status=$?
[ "$status" = 1 ]
[ "$(tail -n 1 "$run/out.txt")" = "released them" ]
grep -Eqx 'TMemoryManager::DeAllocate\([0-9A-F]{8,}\): block already released' "$run/err.txt"
echo "heap_check: its second release is reported at the call under ORVANE_HEAP_CHECK=1"
