#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages needed to build Halvik, run its tests
# (offscreen, under Xvfb with a tray host, on headless sway, and with
# sanitizers) and run the demo. Does nothing when every package is already
# installed.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  libyaml-cpp-dev libhowardhinnant-date-dev
  # translations: lupdate/lrelease, and Qt's own texts
  qt6-l10n-tools qt6-translations-l10n
  # the StatusNotifier tray test: a watcher and a GTK host on the session bus
  haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils python3-gi
  # the Debian package and its checks
  dpkg-dev file lintian desktop-file-utils appstream
  # a private desktop for the end-to-end tests and the demo
  xvfb xauth trayer openbox xdotool imagemagick
  dbus dbus-x11 at-spi2-core python3 python3-pyatspi
  fontconfig fonts-dejavu-core
  # the Wayland desktop tests: headless sway with swaybar as tray host, a
  # virtual pointer client built from the tests, screenshots through the
  # desktop portal
  sway swaybg qt6-wayland libwayland-dev dbus-bin
  xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk pipewire
)

# `install-deps.sh windows` adds what the Windows build and its tests need:
# the MinGW-w64 cross compilers, NSIS for the installer, Wine to run it all,
# and what fetching and unpacking Debian's Qt sources takes.
if [ "${1:-}" = windows ]; then
  packages+=(
    g++-mingw-w64-x86-64-posix mingw-w64-tools nsis wine64 wine qt6-translations-l10n
    xz-utils ca-certificates
  )
fi

# One dpkg-query for all packages; names it does not know print nothing.
installed=" $(dpkg-query -W -f='${Package}:${db:Status-Status} ' "${packages[@]}" 2>/dev/null || true) "
missing=()
for p in "${packages[@]}"; do
  case "$installed" in
    *" $p:installed "*) ;;
    *) missing+=("$p") ;;
  esac
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: missing packages (${missing[*]}) and no sudo to install them" >&2
    exit 1
  fi
  as_root=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -q -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)

# A fresh machine has no package lists yet; refresh them once before
# installing, and once more if the install fails on stale lists.
if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
  "${as_root[@]}" apt-get update -q
fi
if ! "${as_root[@]}" apt-get install "${apt_opts[@]}" --no-install-recommends "${missing[@]}"; then
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install "${apt_opts[@]}" --no-install-recommends "${missing[@]}"
fi
