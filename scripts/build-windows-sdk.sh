#!/usr/bin/env bash
# Builds the Windows x86-64 SDK the Windows programs are cross-built against:
# Qt (Core, Gui, Widgets, Test, the windows and offscreen platform plugins,
# the Windows styles) and yaml-cpp, from Debian's own source packages, with
# Debian's MinGW-w64 compilers. The host's moc, rcc and uic serve as the
# build tools, so the Qt sources must be the host Qt's version.
#
# The result is cached in a folder named after the recipe's version; a second
# run finds it complete and does nothing. Prints the SDK folder on its last
# line of standard output.
#
#   scripts/build-windows-sdk.sh            # build when missing
#   HALVIK_WINDOWS_SDK_ROOT=DIR ...         # cache somewhere else
#   JOBS=N ...                              # parallel compile jobs (2)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"

qt_version=6.4.2
yaml_version=0.7.0
# Bump when the recipe below changes what ends up in the SDK.
recipe=1
sdk_name="windows-sdk-qt${qt_version}-yaml${yaml_version}-r${recipe}"
sdk_root="${HALVIK_WINDOWS_SDK_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/halvik}"
sdk="$sdk_root/$sdk_name"
jobs="${JOBS:-2}"

log() { echo "build-windows-sdk: $*" >&2; }

if [ -f "$sdk/.complete" ]; then
  log "cached in $sdk"
  echo "$sdk"
  exit 0
fi

"$repo/scripts/install-deps.sh" windows >&2

host_qt="$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)"
case "$host_qt" in
  "$qt_version"*) ;;
  *)
    log "the host Qt is '$host_qt', not $qt_version: its moc and rcc cannot build this Qt"
    exit 1
    ;;
esac

work="$sdk_root/$sdk_name.work"
rm -rf "$work" "$sdk"
mkdir -p "$work/src"
started=$(date +%s)

# Debian's source packages, fetched with a private apt configuration so the
# machine's own sources stay as they are.
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial"
cat >"$apt_dir/sources.list" <<'LIST'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST
apt_opts=(-q -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o Dir::Etc::SourceParts=/dev/null -o "Dir::State::Lists=$apt_dir/lists"
  -o APT::Sandbox::User=root)
log "fetching the qt6-base and yaml-cpp sources"
apt-get "${apt_opts[@]}" update >&2
(cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only qt6-base yaml-cpp >&2)

# The upstream sources only: Debian's patches are for its Linux packages.
qt_tar=$(ls "$work/src"/qt6-base_"$qt_version"*.orig.tar.xz)
yaml_tar=$(ls "$work/src"/yaml-cpp_"$yaml_version"*.orig.tar.*)
tar -C "$work/src" -xf "$qt_tar"
tar -C "$work/src" -xf "$yaml_tar"
qt_src=$(ls -d "$work/src"/qtbase-everywhere-src-"$qt_version")
yaml_src=$(ls -d "$work/src"/yaml-cpp-*/ | head -n1)

toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
# Installed straight into the cache folder; it counts as built only once
# .complete is written at the end.
stage="$sdk"

# Qt: shared libraries; no SQL, printing, D-Bus, network, XML or Vulkan, which
# the programs do not use. The DFSG sources have no wintab, so tablet events
# are off. OpenGL stays on (dynamic: opengl32 is loaded at run time): the
# 6.4 windows platform plugin does not compile without it.
log "configuring Qt $qt_version for Windows"
cmake -S "$qt_src" -B "$work/qt-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DHALVIK_WINDOWS_SDK="$stage" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DQT_BUILD_BENCHMARKS=OFF -DQT_GENERATE_SBOM=OFF \
  -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF \
  -DFEATURE_network=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF \
  -DFEATURE_tabletevent=OFF -DFEATURE_vulkan=OFF -DFEATURE_jpeg=OFF \
  -DINPUT_openssl=no >"$work/qt-configure.log" 2>&1 ||
  { tail -n 40 "$work/qt-configure.log" >&2; exit 1; }
log "building Qt (about 1,200 steps; over an hour on two cores)"
cmake --build "$work/qt-build" --parallel "$jobs" >"$work/qt-build.log" 2>&1 ||
  { tail -n 60 "$work/qt-build.log" >&2; exit 1; }
cmake --install "$work/qt-build" >"$work/qt-install.log" 2>&1 ||
  { tail -n 20 "$work/qt-install.log" >&2; exit 1; }

# yaml-cpp: a static library, so the programs carry no DLL of it.
log "building yaml-cpp $yaml_version for Windows"
cmake -S "$yaml_src" -B "$work/yaml-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$stage" -DYAML_BUILD_SHARED_LIBS=OFF \
  -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
  -DYAML_CPP_BUILD_CONTRIB=OFF >"$work/yaml.log" 2>&1 &&
  cmake --build "$work/yaml-build" --parallel "$jobs" >>"$work/yaml.log" 2>&1 &&
  cmake --install "$work/yaml-build" >>"$work/yaml.log" 2>&1 ||
  { tail -n 40 "$work/yaml.log" >&2; exit 1; }

# The MinGW runtime the programs need beside them.
mkdir -p "$stage/bin"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  found=$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")
  if [ ! -f "$found" ]; then
    found=$(find /usr/lib/gcc/x86_64-w64-mingw32 /usr/x86_64-w64-mingw32 \
      -name "$dll" -path '*posix*' 2>/dev/null | head -n1)
    [ -n "$found" ] || found=$(find /usr/x86_64-w64-mingw32 -name "$dll" | head -n1)
  fi
  [ -f "$found" ] || { log "the MinGW runtime $dll is missing"; exit 1; }
  cp "$found" "$stage/bin/"
done

elapsed=$(($(date +%s) - started))
printf 'qt %s\nyaml-cpp %s\nrecipe %s\nbuilt %s in %ss\n' "$qt_version" \
  "$yaml_version" "$recipe" "$(date -u +%FT%TZ)" "$elapsed" >"$sdk/.complete"
rm -rf "$work"
log "done in ${elapsed}s: $sdk ($(du -sh "$sdk" | cut -f1))"
echo "$sdk"
