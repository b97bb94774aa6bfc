#!/bin/sh
# check-signatures.sh INSTALLER MSI: each file, and the programs the MSI
# holds, carry a valid Authenticode signature by the certificate
# $HALVIK_SIGN_CA (exit 77, skipped, when it is not set: an unsigned build).
[ -n "${HALVIK_SIGN_CA:-}" ] || { echo "unsigned build: nothing to check"; exit 77; }
set -e
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
msiextract -C "$files" "$2" >/dev/null
# The extracted tree is "Program Files/Halvik/...": one name a line.
{ echo "$1"; echo "$2"; find "$files" -name halvik-tray.exe -o -name screenshot.exe; } >"$files/list"
[ "$(wc -l <"$files/list")" -eq 4 ] || { echo "the MSI does not hold both programs"; exit 1; }
status=0
while IFS= read -r f; do
  if osslsigncode verify -CAfile "$HALVIK_SIGN_CA" -in "$f" | grep -q "Signature verification: ok"; then
    echo "signed: $(basename "$f")"
  else
    echo "NOT signed: $f"
    status=1
  fi
done <"$files/list"
exit $status
