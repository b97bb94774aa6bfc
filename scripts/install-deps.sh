#!/usr/bin/env bash
# install-deps.sh [demo | tests | windows]
# Installs the Debian/Ubuntu packages Halvik needs, and nothing when every
# one of them is already installed:
#   demo     building the programs and running the demo (scripts/run-demo.sh)
#   tests    that, and what the tests need: sanitizers, the package checks,
#            the StatusNotifier, window manager and Wayland desktops
#            (scripts/run-tests.sh; the default)
#   windows  the tests' packages and the Windows cross build
# When another program holds the package manager's lock (unattended-upgrades
# on a fresh machine, a software centre, another apt-get), waits for it,
# saying which program it waits for, up to HALVIK_APT_LOCK_TIMEOUT seconds
# (default 600).
set -euo pipefail

case "${1:-tests}" in
  demo | tests | windows) ;;
  *)
    echo "usage: install-deps.sh [demo | tests | windows]" >&2
    exit 2
    ;;
esac

packages=(
  # build
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  libyaml-cpp-dev libhowardhinnant-date-dev
  # translations: lupdate/lrelease, and Qt's own texts
  qt6-l10n-tools qt6-translations-l10n
  # the demo without a display: a private X server with a tray host, driven
  # through xdotool and the accessibility bus, pictures taken with ImageMagick
  xvfb xauth trayer xdotool imagemagick
  dbus dbus-x11 at-spi2-core python3 python3-gi python3-pyatspi
  fontconfig fonts-dejavu-core
)

if [ "${1:-tests}" != demo ]; then
  packages+=(
    # the sanitizer build's and the fuzz targets' compiler
    clang libclang-rt-14-dev
    # the StatusNotifier tray test: a watcher and a GTK host on the session bus
    haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils
    # the Debian package and its checks (hardening-check is in devscripts)
    dpkg-dev file lintian desktop-file-utils appstream devscripts
    # a window manager for the end-to-end tests that move and resize windows
    openbox
    # the screen-reader test: Orca, its speech captured as text through
    # speech-dispatcher's generic module
    orca speech-dispatcher
    # the Wayland desktop tests: headless sway with swaybar as tray host, a
    # virtual pointer client built from the tests, screenshots through the
    # desktop portal (whose wlroots back end runs grim to take them)
    sway swaybg qt6-wayland libwayland-dev dbus-bin
    xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk pipewire grim
    # what a desktop machine has beside them, whose modules the programs load
    # and unload: the sanitizer leg must pass with them there
    gstreamer1.0-plugins-base glib-networking
    # the credentials file's other readers, which its tests write and read
    # it with: PyYAML (YAML 1.1), ruamel.yaml and js-yaml (YAML 1.2)
    python3-yaml python3-ruamel.yaml node-js-yaml
  )
fi

# `install-deps.sh windows` adds what the Windows build and its tests need:
# the MinGW-w64 cross compilers, NSIS and wixl (msitools) for the installers,
# osslsigncode and openssl to sign them, Wine to run it all, and what fetching
# and unpacking Debian's Qt sources takes.
if [ "${1:-}" = windows ]; then
  packages+=(
    g++-mingw-w64-x86-64-posix mingw-w64-tools nsis wine64 wine qt6-translations-l10n
    wixl msitools osslsigncode openssl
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

# dpkg's and apt's locks. Only the tests name others (HALVIK_APT_LOCKS).
read -r -a lock_files <<<"${HALVIK_APT_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock}"
lock_timeout=${HALVIK_APT_LOCK_TIMEOUT:-600}
# In milliseconds: with whole seconds, a start late in one second would give
# up as much as a second early.
now_ms() { date +%s%3N; }
lock_deadline=$(($(now_ms) + lock_timeout * 1000))

# Prints "PID FILE" for the first lock that a process holds, or nothing.
# The locks are fcntl() locks, which the kernel lists in /proc/locks by
# device and inode; the inode alone is enough to tell which file.
lock_holder() {
  local f ino pid
  for f in "${lock_files[@]}"; do
    ino=$(stat -L -c '%i' "$f" 2>/dev/null) || continue
    pid=$(awk -v ino="$ino" '{ n = split($6, id, ":"); if (id[n] == ino && $5 ~ /^[0-9]+$/) { print $5; exit } }' /proc/locks 2>/dev/null)
    if [ -n "$pid" ] && [ "$pid" != "$$" ]; then
      echo "$pid $f"
      return
    fi
  done
}

# Waits until no other program holds a package lock, telling which program
# it waits for, or gives up at the deadline.
wait_for_package_lock() {
  local holder pid file name said=""
  while holder=$(lock_holder) && [ -n "$holder" ]; do
    read -r pid file <<<"$holder"
    name=$(cat "/proc/$pid/comm" 2>/dev/null || echo "a program that has ended")
    if [ "$(now_ms)" -ge "$lock_deadline" ]; then
      echo "install-deps: $name (process $pid) still holds $file after ${lock_timeout} s;" \
        "let it finish (or end it) and run this script again" >&2
      exit 1
    fi
    if [ "$holder" != "$said" ]; then
      echo "install-deps: waiting for $name (process $pid) to finish installing or updating packages:" \
        "it holds the package lock $file (giving up after ${lock_timeout} s)" >&2
      said=$holder
    fi
    sleep 1
  done
}

# apt-get, as root, once the locks are free. Its own lock timeout covers a
# program that takes a lock between the look and apt-get's start.
apt_get() {
  wait_for_package_lock
  local left=$(((lock_deadline - $(now_ms)) / 1000))
  [ "$left" -gt 0 ] || left=1
  "${as_root[@]}" apt-get -o DPkg::Lock::Timeout="$left" "$@"
}

apt_opts=(-y -q -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)

# A fresh machine has no package lists yet; refresh them once before
# installing, and once more if the install fails on stale lists.
if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
  apt_get update -q
fi
if ! apt_get install "${apt_opts[@]}" --no-install-recommends "${missing[@]}"; then
  apt_get update -q
  apt_get install "${apt_opts[@]}" --no-install-recommends "${missing[@]}"
fi
