#!/usr/bin/env bash
# Builds the Windows programs and their installer on this Linux machine:
# the Windows SDK first when it is not cached yet (scripts/build-windows-sdk.sh,
# over an hour the first time), then halvik-tray.exe, screenshot.exe, the
# runner simulator and the unit tests with MinGW-w64 in build-windows/, then
# the installer build-windows/Halvik-VERSION-win64.exe with NSIS.
#
#   scripts/build-windows.sh          # everything
#   JOBS=N scripts/build-windows.sh   # parallel compile jobs (nproc)
#
# Prints the installer's path on its last line.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${HALVIK_WINDOWS_BUILD:-$root/build-windows}"
jobs="${JOBS:-$(nproc)}"

log() { echo "build-windows: $*" >&2; }

"$root/scripts/install-deps.sh" windows >&2
sdk="$("$root/scripts/build-windows-sdk.sh" | tail -n 1)"

qt_bins=/usr/lib/qt6/bin
log "configuring $build against $sdk"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DHALVIK_WINDOWS_SDK="$sdk" \
  -DCMAKE_BUILD_TYPE=Release \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -Ddate_DIR="$sdk/CMake" \
  -DHALVIK_LUPDATE="$qt_bins/lupdate" -DHALVIK_LRELEASE="$qt_bins/lrelease" \
  -DHALVIK_BUILD_BENCH=OFF >&2
log "building"
cmake --build "$build" --parallel "$jobs" >&2
log "making the installer"
(cd "$build" && cpack -G NSIS >&2)
installer=$(ls "$build"/Halvik-*-win64.exe | head -n 1)
log "done: $installer ($(du -h "$installer" | cut -f1))"
echo "$installer"
