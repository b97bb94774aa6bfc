#!/usr/bin/env bash
# Builds the tray program and starts it with a sandboxed home folder
# (build/demo-home, made afresh each run), so the demo never touches your
# own profile.
#
# With a display ($DISPLAY set) the program starts on your desktop and runs
# until you choose Quit in its tray menu. Without one, the script starts a
# private X server with a tray host, runs the program there, saves pictures
# of its window to build/demo-screenshots and ends.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
jobs=${JOBS:-2}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target halvik-tray -j "$jobs"

home="$build/demo-home"
rm -rf "$home"
mkdir -p "$home/.config"
echo "Sandboxed home: $home"
echo "The program keeps its files in $home/AppData/Local/Halvik"

if [ -n "${DISPLAY:-}" ]; then
  # Keep the X server's authorisation, which is looked up in HOME by default.
  export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
  export HOME="$home" XDG_CONFIG_HOME="$home/.config"
  echo "Starting halvik-tray; choose Quit in its tray menu to end it."
  exec "$build/bin/halvik-tray"
fi

shots="$build/demo-screenshots"
rm -rf "$shots"
echo "No display: running the demo on a private X server; screenshots go to $shots"
HALVIK_BIN_DIR="$build/bin" HALVIK_TOOLS_DIR="$build/tools" HALVIK_SOURCE_DIR="$root" \
  /usr/bin/python3 "$root/scripts/demo.py" run --home "$home" --shots "$shots"
