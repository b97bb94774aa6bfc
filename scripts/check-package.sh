#!/usr/bin/env bash
# check-package.sh BUILD_DIR
# Checks that cmake --install lays out a tree that runs, then builds the
# Debian package from a configured and built BUILD_DIR, installs
# it on this machine with apt-get, and checks what was installed: the
# programs answer --version and --help, the desktop entry and the AppStream
# metadata validate, lintian finds no error, and the installed halvik-tray
# runs on a private Xvfb desktop with a tray host (tray menu Quit, start at
# logon, the menu entry's command, --auto-start). Both programs must carry
# Debian's hardening (hardening-check, and no hardening tag from lintian),
# and the screenshot helper must lie in the package's own folder, not on
# PATH. Exits non-zero on the first failure. Run by scripts/run-tests.sh
# (leg "package").
#
# At the end, pass or fail, the package is removed again, with whatever
# apt-get installed along with it, unless it was installed before the check
# or HALVIK_TEST_KEEP=1 asks to keep it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

prefix=""
installed_here=()
cleanup() {
  [ -z "$prefix" ] || rm -rf "$prefix"
  remove_installed
}
trap cleanup EXIT
trap 'exit 130' INT TERM

installed_packages() {
  dpkg-query -W -f='${Package} ${db:Status-Status}\n' | awk '$2 == "installed" { print $1 }' | sort
}

# Removes what the check installed: the package and what came with it. When
# something else now needs one of those (simulated first), only the package
# goes and the rest is named.
remove_installed() {
  [ ${#installed_here[@]} -gt 0 ] || return 0
  if [ "${HALVIK_TEST_KEEP:-0}" = 1 ]; then
    echo "check-package: HALVIK_TEST_KEEP=1: leaving installed: ${installed_here[*]}"
    return 0
  fi
  echo "-- removing what the check installed: ${installed_here[*]}"
  local would
  would=$(apt-get -s remove "${installed_here[@]}" 2>/dev/null | awk '/^Remv / { print $2 }' | sort)
  local wanted=("${installed_here[@]}") p others=()
  if [ "$would" != "$(printf '%s\n' "${installed_here[@]}" | sort)" ]; then
    wanted=()
    for p in "${installed_here[@]}"; do
      if [ "$p" = halvik ]; then wanted=(halvik); else others+=("$p"); fi
    done
    echo "check-package: other packages need some of ${others[*]}; leaving them installed" >&2
    [ ${#wanted[@]} -gt 0 ] || return 0
  fi
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get remove -y -q -o DPkg::Lock::Timeout=600 \
    "${wanted[@]}" >/dev/null
  installed_here=()
}

echo "-- cmake --install into a folder of its own"
prefix=$(mktemp -d)
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/halvik-tray libexec/halvik/screenshot share/applications/app.halvik.tray.desktop \
  share/metainfo/app.halvik.tray.metainfo.xml share/icons/hicolor/scalable/apps/halvik-tray.svg \
  share/icons/hicolor/48x48/apps/halvik-tray.png share/man/man1/halvik-tray.1.gz \
  share/man/man1/halvik-screenshot.1.gz share/doc/halvik/copyright; do
  [ -e "$prefix/$f" ] || { echo "check-package: cmake --install left out $f" >&2; exit 1; }
done
[ ! -e "$prefix/bin/screenshot" ] || { echo "check-package: screenshot landed in bin/, on PATH" >&2; exit 1; }
(unset DISPLAY WAYLAND_DISPLAY; LANGUAGE=en "$prefix/bin/halvik-tray" --version)

echo "-- cpack"
rm -f "$build"/halvik_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/halvik_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "check-package: cpack made no package" >&2; exit 1; }
echo "$deb"
dpkg-deb --field "$deb" Package Version Depends Recommends Section
contents=$(dpkg-deb --contents "$deb" | awk '{ print $NF }')
grep -qx './usr/libexec/halvik/screenshot' <<<"$contents" ||
  { echo "check-package: the package has no /usr/libexec/halvik/screenshot" >&2; exit 1; }
if grep -q '^\./usr/bin/screenshot$' <<<"$contents"; then
  echo "check-package: the package puts screenshot on PATH (/usr/bin/screenshot)" >&2
  exit 1
fi

echo "-- apt-get install"
before=$(installed_packages)
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --reinstall -o DPkg::Lock::Timeout=600 \
  "$deb" >/dev/null
# What this install added (nothing when halvik was installed before: then
# the checked build replaces it and stays).
mapfile -t installed_here < <(comm -13 <(echo "$before") <(installed_packages))

echo "-- installed programs, without a display"
(
  unset DISPLAY WAYLAND_DISPLAY
  export LANGUAGE=en
  /usr/bin/halvik-tray --version
  /usr/libexec/halvik/screenshot --help >/dev/null
  /usr/libexec/halvik/screenshot --version
)

echo "-- hardening"
# PIE, stack protector, fortified functions, RELRO and immediate binding:
# what Debian 12's dpkg-buildflags gives. Control-flow protection is not
# part of that set, so its absence is not a failure.
#
# A program whose every fortifiable call has either a size the compiler
# proves safe or one it cannot know calls only the plain functions, and
# then neither hardening-check nor lintian can tell it from a program built
# without _FORTIFY_SOURCE (lintian calls its tag a possible false positive).
# For such a program the build's compile commands must show the flag.
fortify_unprovable=()
every_unit_fortified() {
  local units without
  units=$(grep -c '"file":' "$build/compile_commands.json")
  without=$(grep '"command":' "$build/compile_commands.json" | grep -vc -- '-D_FORTIFY_SOURCE=2' || true)
  echo "check-package: $((units - without)) of $units compile commands in $build pass -D_FORTIFY_SOURCE=2"
  [ "$units" -gt 0 ] && [ "$without" -eq 0 ]
}
for program in /usr/bin/halvik-tray /usr/libexec/halvik/screenshot; do
  if report=$(hardening-check --verbose --nocfprotection "$program"); then
    echo "$report"
    continue
  fi
  echo "$report"
  # Only "no protected function at all" may be explained by the build.
  if hardening-check --quiet --nocfprotection --nofortify "$program" >/dev/null &&
    grep -q 'Fortify Source functions: no, only unprotected functions found' <<<"$report" &&
    every_unit_fortified; then
    echo "check-package: $program calls no fortifiable function with a size known at compile time;" \
      "it was compiled with -D_FORTIFY_SOURCE=2 all the same"
    fortify_unprovable+=("$program")
  else
    echo "check-package: $program lacks Debian's hardening" >&2
    exit 1
  fi
done

echo "-- desktop entry and metadata"
desktop-file-validate /usr/share/applications/app.halvik.tray.desktop
appstreamcli validate --no-net /usr/share/metainfo/app.halvik.tray.metainfo.xml

echo "-- lintian"
lintian_out=$(lintian --fail-on error --info "$deb") || { echo "$lintian_out"; exit 1; }
echo "$lintian_out"
hardening_tags=$(grep -E '^[EWIP]: halvik: hardening-' <<<"$lintian_out" || true)
for program in "${fortify_unprovable[@]}"; do
  hardening_tags=$(grep -v -F "hardening-no-fortify-functions [${program#/}]" <<<"$hardening_tags" || true)
done
if [ -n "$hardening_tags" ]; then
  echo "$hardening_tags"
  echo "check-package: lintian finds the programs built without Debian's hardening" >&2
  exit 1
fi

echo "-- the installed tray program on Xvfb"
export HALVIK_BIN_DIR=/usr/bin HALVIK_SOURCE_DIR="$root" PYTHONPATH="$root/tests/e2e"
/usr/bin/python3 "$root/tests/e2e/test_tray.py" TrayTest.test_1_icon_menu_and_quit TrayTest.test_4_auto_start
/usr/bin/python3 "$root/tests/package/test_installed.py"
echo "check-package: all checks passed"
