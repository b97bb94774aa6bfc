#!/usr/bin/env bash
# Builds the Windows programs and their installer on this Linux machine:
# the Windows SDK first when it is not cached yet (scripts/build-windows-sdk.sh,
# over an hour the first time), then halvik-tray.exe, screenshot.exe, the
# runner simulator and the unit tests with MinGW-w64 in build-windows/, then
# the installer build-windows/Halvik-VERSION-win64.exe with NSIS and the
# package build-windows/Halvik-VERSION-win64.msi with wixl, from the same
# installed files.
#
#   scripts/build-windows.sh          # everything
#   JOBS=N scripts/build-windows.sh   # parallel compile jobs (nproc)
#
# Signing: with HALVIK_SIGN_PKCS12 (a PKCS#12 file holding the code-signing
# certificate, its chain and key) and HALVIK_SIGN_PASSWORD (its password),
# halvik-tray.exe, screenshot.exe, the uninstaller, the installer and the MSI
# are signed (scripts/sign-windows.sh), time-stamped by the RFC 3161 server
# HALVIK_SIGN_TIMESTAMP_URL when it is set.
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
signing=()
if [ -n "${HALVIK_SIGN_PKCS12:-}" ]; then
  [ -r "$HALVIK_SIGN_PKCS12" ] || { log "cannot read HALVIK_SIGN_PKCS12 ($HALVIK_SIGN_PKCS12)"; exit 1; }
  export HALVIK_SIGN_PKCS12 HALVIK_SIGN_PASSWORD="${HALVIK_SIGN_PASSWORD:-}" HALVIK_SIGN_TIMESTAMP_URL="${HALVIK_SIGN_TIMESTAMP_URL:-}"
  # The uninstaller is signed by NSIS's own hook as it is written into the
  # installer; the programs by packaging/windows/sign-staged.cmake.
  signing=(-D "CPACK_HALVIK_NSIS_SIGN=!uninstfinalize '\"$root/scripts/sign-windows.sh\" \"%1\"' = 0")
  log "signing with $HALVIK_SIGN_PKCS12"
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
installer="$build/Halvik-$version-win64.exe"
msi="$build/Halvik-$version-win64.msi"
rm -f "$installer" "$msi"

log "making the installer"
(cd "$build" && cpack -G NSIS "${signing[@]}" >&2)

log "making the MSI"
stage="$build/msi-stage"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" --strip >&2
if [ ${#signing[@]} -gt 0 ]; then
  "$root/scripts/sign-windows.sh" "$stage/halvik-tray.exe" "$stage/screenshot.exe"
fi
"$root/packaging/windows/make-msi.sh" "$stage" "$version" "$msi" >&2

if [ ${#signing[@]} -gt 0 ]; then
  "$root/scripts/sign-windows.sh" "$installer" "$msi"
fi
log "done: $installer ($(du -h "$installer" | cut -f1)), $msi ($(du -h "$msi" | cut -f1))"
echo "$installer"
