#!/bin/sh
# check-translations.sh LUPDATE TS_FILE INCLUDE_DIR SOURCE_DIR...
# Runs lupdate over the sources into a copy of TS_FILE and fails when any
# text is unfinished (new or changed in the sources, or not yet translated)
# or obsolete (translated but no longer used): the shipped file must be
# complete and current. The fix: cmake --build build --target
# update_translations, then translate what is marked unfinished.
set -eu
lupdate=$1
ts=$2
include=$3
shift 3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
copy="$tmp/$(basename "$ts")"
cp "$ts" "$copy"
"$lupdate" -silent -locations none -I "$include" "$@" -ts "$copy"
bad=$(grep -c -E 'type="(unfinished|obsolete|vanished)"' "$copy" || true)
if [ "$bad" -ne 0 ]; then
  echo "$(basename "$ts"): $bad text(s) unfinished or obsolete:" >&2
  grep -B3 -E 'type="(unfinished|obsolete|vanished)"' "$copy" | grep -E '<source>|<translation' >&2
  echo "Refresh with: cmake --build build --target update_translations, then translate them." >&2
  exit 1
fi
echo "$(basename "$ts"): complete"
