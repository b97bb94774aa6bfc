#!/usr/bin/env bash
# check-package.sh BUILD_DIR
# Checks that cmake --install lays out a tree that runs, then builds the
# Debian package from a configured and built BUILD_DIR, installs
# it on this machine with apt-get, and checks what was installed: the
# programs answer --version and --help, the desktop entry and the AppStream
# metadata validate, lintian finds no error, and the installed halvik-tray
# runs on a private Xvfb desktop with a tray host (tray menu Quit, start at
# logon, the menu entry's command, --auto-start). Exits non-zero on the
# first failure. Run by scripts/run-tests.sh (leg "package").
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

echo "-- cmake --install into a folder of its own"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/halvik-tray bin/screenshot share/applications/app.halvik.tray.desktop \
  share/metainfo/app.halvik.tray.metainfo.xml share/icons/hicolor/scalable/apps/halvik-tray.svg \
  share/icons/hicolor/48x48/apps/halvik-tray.png share/man/man1/halvik-tray.1.gz share/doc/halvik/copyright; do
  [ -e "$prefix/$f" ] || { echo "check-package: cmake --install left out $f" >&2; exit 1; }
done
(unset DISPLAY WAYLAND_DISPLAY; LANGUAGE=en "$prefix/bin/halvik-tray" --version)

echo "-- cpack"
rm -f "$build"/halvik_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/halvik_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "check-package: cpack made no package" >&2; exit 1; }
echo "$deb"
dpkg-deb --field "$deb" Package Version Depends Recommends Section

echo "-- apt-get install"
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --reinstall -o DPkg::Lock::Timeout=600 \
  "$deb" >/dev/null

echo "-- installed programs, without a display"
(
  unset DISPLAY WAYLAND_DISPLAY
  export LANGUAGE=en
  /usr/bin/halvik-tray --version
  /usr/bin/screenshot --help >/dev/null
  /usr/bin/screenshot --version
)

echo "-- desktop entry and metadata"
desktop-file-validate /usr/share/applications/app.halvik.tray.desktop
appstreamcli validate --no-net /usr/share/metainfo/app.halvik.tray.metainfo.xml

echo "-- lintian"
lintian --fail-on error --info "$deb"

echo "-- the installed tray program on Xvfb"
export HALVIK_BIN_DIR=/usr/bin HALVIK_SOURCE_DIR="$root" PYTHONPATH="$root/tests/e2e"
/usr/bin/python3 "$root/tests/e2e/test_tray.py" TrayTest.test_1_icon_menu_and_quit TrayTest.test_4_auto_start
/usr/bin/python3 "$root/tests/package/test_installed.py"
echo "check-package: all checks passed"
