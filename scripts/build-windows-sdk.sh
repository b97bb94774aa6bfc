#!/usr/bin/env bash
# Builds the Windows x86-64 SDK the Windows programs are cross-built against:
# Qt (Core, Gui, Widgets, Network, Test, the windows and offscreen platform plugins,
# the Windows styles), yaml-cpp and the date library's headers, from Debian's
# own source packages, with Debian's MinGW-w64 compilers. The host's moc, rcc and uic serve as the
# build tools, so the Qt sources must be the host Qt's version.
#
# The result is cached in a folder named after the recipe's version; each part
# leaves a stamp when it is installed, so a run after an interrupted one
# builds only what is missing, and a second run finds it complete and does
# nothing. Prints the SDK folder on its last
# line of standard output.
#
#   scripts/build-windows-sdk.sh            # build when missing
#   HALVIK_WINDOWS_SDK_ROOT=DIR ...         # cache somewhere else
#   JOBS=N ...                              # parallel compile jobs (nproc)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"

qt_version=6.4.2
yaml_version=0.7.0
date_version=3.0.1
# Bump when the recipe below changes what ends up in the SDK.
recipe=4
sdk_name="windows-sdk-qt${qt_version}-yaml${yaml_version}-r${recipe}"
sdk_root="${HALVIK_WINDOWS_SDK_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/halvik}"
sdk="$sdk_root/$sdk_name"
jobs="${JOBS:-$(nproc)}"

log() { echo "build-windows-sdk: $*" >&2; }

if [ -f "$sdk/.complete" ] && [ -f "$sdk/.stamp-qt" ] && [ -f "$sdk/.stamp-yaml-cpp" ] &&
  [ -f "$sdk/.stamp-date" ] && [ -f "$sdk/.stamp-translations" ]; then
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
mkdir -p "$work/src" "$sdk"
started=$(date +%s)
done_part() { [ -f "$sdk/.stamp-$1" ]; }

# Debian's source packages, fetched with a private apt configuration so the
# machine's own sources stay as they are. Upstream sources only: Debian's
# patches are for its Linux packages.
fetch() {
  local package=$1 pattern=$2
  if ! ls "$work/src"/$pattern >/dev/null 2>&1; then
    local apt_dir="$work/apt"
    if [ ! -f "$apt_dir/sources.list" ]; then
      mkdir -p "$apt_dir/lists/partial"
      cat >"$apt_dir/sources.list.new" <<'LIST'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST
      apt-get "${apt_opts[@]}" -o "Dir::Etc::SourceList=$apt_dir/sources.list.new" update >&2
      mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
    fi
    log "fetching the $package sources"
    (cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only "$package" >&2)
  fi
  local tarball
  tarball=$(ls "$work/src"/$pattern | head -n1)
  tar -C "$work/src" -xf "$tarball"
}
apt_opts=(-q -o "Dir::Etc::SourceList=$work/apt/sources.list"
  -o Dir::Etc::SourceParts=/dev/null -o "Dir::State::Lists=$work/apt/lists"
  -o APT::Sandbox::User=root)

toolchain="$repo/cmake/mingw-w64-x86_64.cmake"

# Qt: shared libraries; no SQL, printing, D-Bus, XML or Vulkan, which the
# programs do not use. Qt Network is there for its network-information back
# end (the system's network list manager), without TLS: the programs open no
# connection of their own. That back end needs a patch for MinGW-w64, whose
# netlistmgr.h neither pulls in the connection-point interfaces (so Qt's
# configure test fails and the feature is silently off) nor names the
# property-bag keys the plugin reads; the same patch ends the plugin's walk
# over the connected networks at the list's end, which it missed on a
# network list that leaves the last entry in place, as Wine's does
# (windows-sdk/qtbase-*.patch). The DFSG sources have no wintab, so tablet events
# are off. OpenGL stays on (dynamic: opengl32 is loaded at run time): the
# 6.4 windows platform plugin does not compile without it.
if ! done_part qt; then
  fetch qt6-base "qt6-base_${qt_version}*.orig.tar.xz"
  qt_src="$work/src/qtbase-everywhere-src-$qt_version"
  # Freshly unpacked above, so the patch applies once.
  patch -d "$qt_src" -p1 <"$here/windows-sdk/qtbase-networklistmanager-mingw.patch" >&2
  log "configuring Qt $qt_version for Windows"
  cmake -S "$qt_src" -B "$work/qt-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DHALVIK_WINDOWS_SDK="$sdk" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sdk" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_network=ON -DINPUT_openssl=no -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_vulkan=OFF -DFEATURE_jpeg=OFF \
    >"$work/qt-configure.log" 2>&1 ||
    { tail -n 40 "$work/qt-configure.log" >&2; exit 1; }
  grep -q '^QT_FEATURE_networklistmanager:INTERNAL=ON' "$work/qt-build/CMakeCache.txt" ||
    { log "Qt configured without the network list manager"; exit 1; }
  log "building Qt (about 1,140 steps; over an hour on two cores)"
  cmake --build "$work/qt-build" --parallel "$jobs" >"$work/qt-build.log" 2>&1 ||
    { tail -n 60 "$work/qt-build.log" >&2; exit 1; }
  cmake --install "$work/qt-build" >"$work/qt-install.log" 2>&1 ||
    { tail -n 20 "$work/qt-install.log" >&2; exit 1; }
  touch "$sdk/.stamp-qt"
fi

# yaml-cpp: a static library, so the programs carry no DLL of it.
if ! done_part yaml-cpp; then
  fetch yaml-cpp "yaml-cpp_${yaml_version}*.orig.tar.*"
  yaml_src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'yaml-cpp-*' | head -n1)
  log "building yaml-cpp $yaml_version for Windows"
  cmake -S "$yaml_src" -B "$work/yaml-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$sdk" -DYAML_BUILD_SHARED_LIBS=OFF \
    -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
    -DYAML_CPP_BUILD_CONTRIB=OFF >"$work/yaml.log" 2>&1 &&
    cmake --build "$work/yaml-build" --parallel "$jobs" >>"$work/yaml.log" 2>&1 &&
    cmake --install "$work/yaml-build" >>"$work/yaml.log" 2>&1 ||
    { tail -n 40 "$work/yaml.log" >&2; exit 1; }
  touch "$sdk/.stamp-yaml-cpp"
fi

# The date library: its headers and CMake package, without the time-zone
# library, which the programs do not use.
if ! done_part date; then
  fetch howardhinnant-date "howardhinnant-date_${date_version}*.orig.tar.*"
  date_src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'howardhinnant-date-*' | head -n1)
  log "installing the date library's headers"
  cmake -S "$date_src" -B "$work/date-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$sdk" \
    -DBUILD_TZ_LIB=OFF -DENABLE_DATE_TESTING=OFF >"$work/date.log" 2>&1 &&
    cmake --install "$work/date-build" >>"$work/date.log" 2>&1 ||
    { tail -n 40 "$work/date.log" >&2; exit 1; }
  touch "$sdk/.stamp-date"
fi

# Qt's own texts in the programs' languages (standard buttons, the file
# dialog): Debian's compiled translations of the same Qt version, which hold
# no code, from qt6-translations-l10n.
if ! done_part translations; then
  mkdir -p "$sdk/translations"
  for qm in /usr/share/qt6/translations/qtbase_de.qm; do
    [ -f "$qm" ] || { log "$qm is missing (qt6-translations-l10n)"; exit 1; }
    cp "$qm" "$sdk/translations/"
  done
  touch "$sdk/.stamp-translations"
fi

# The MinGW runtime the programs need beside them.
mkdir -p "$sdk/bin"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  found=$(find /usr/lib/gcc/x86_64-w64-mingw32 -name "$dll" -path '*posix*' 2>/dev/null | head -n1)
  [ -n "$found" ] || found=$(find /usr/x86_64-w64-mingw32 -name "$dll" 2>/dev/null | head -n1)
  [ -f "$found" ] || { log "the MinGW runtime $dll is missing"; exit 1; }
  cp "$found" "$sdk/bin/"
done

elapsed=$(($(date +%s) - started))
printf 'qt %s\nyaml-cpp %s\ndate %s\nrecipe %s\nbuilt %s in %ss\n' "$qt_version" \
  "$yaml_version" "$date_version" "$recipe" "$(date -u +%FT%TZ)" "$elapsed" >"$sdk/.complete"
rm -rf "$work"
log "done in ${elapsed}s: $sdk ($(du -sh "$sdk" | cut -f1))"
echo "$sdk"
