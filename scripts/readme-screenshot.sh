#!/usr/bin/env bash
# Makes docs/connect-window.png, the README's picture of the connect window:
# builds the tray program and the runner simulator, runs the program on a
# private X server with a tray host and a sandboxed home folder, signs the
# demo workspace in, connects a robot and captures the window.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/demo-setup.sh
. "$root/scripts/lib/demo-setup.sh"
build_demo_programs

home="$build/readme-home"
make_demo_home "$home"
HALVIK_SIM_ACCOUNTS="$home/demo-accounts.json" HALVIK_BIN_DIR="$build/bin" HALVIK_TOOLS_DIR="$build/tools" HALVIK_SOURCE_DIR="$root" \
  /usr/bin/python3 "$root/scripts/demo.py" readme --home "$home" --out "$root/docs/connect-window.png"
rm -rf "$home"
