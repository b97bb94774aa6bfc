#!/usr/bin/env bash
# Signs Windows programs and packages in place with an Authenticode signature
# (SHA-256), by osslsigncode, with the code-signing certificate and key in the
# PKCS#12 file $HALVIK_SIGN_PKCS12, whose password is $HALVIK_SIGN_PASSWORD;
# time-stamped by the RFC 3161 server $HALVIK_SIGN_TIMESTAMP_URL when set.
#
#   scripts/sign-windows.sh FILE...     (.exe, .dll or .msi)
#
# The password reaches osslsigncode through a pipe, not its command line.
set -euo pipefail

: "${HALVIK_SIGN_PKCS12:?the PKCS#12 file to sign with}"
for file in "$@"; do
  args=(sign -pkcs12 "$HALVIK_SIGN_PKCS12" -readpass /dev/stdin -h sha256 -n Halvik)
  if [ -n "${HALVIK_SIGN_TIMESTAMP_URL:-}" ]; then
    args+=(-ts "$HALVIK_SIGN_TIMESTAMP_URL")
  fi
  rm -f "$file.signed"
  printf '%s' "${HALVIK_SIGN_PASSWORD:-}" | osslsigncode "${args[@]}" -in "$file" -out "$file.signed" >&2
  mv "$file.signed" "$file"
  echo "sign-windows: signed $file" >&2
done
