#!/usr/bin/env bash
# Builds the tray program and the runner simulator and starts a demo: the
# tray program with the simulator (demo mode) as its robot runner and agent,
# and a sandboxed home folder (build/demo-home, made afresh each run) holding
# the demo accounts file and an empty profile, so the demo never touches
# your own files.
#
# With a display ($DISPLAY set) the program starts on your desktop; sign in
# with the printed demo credentials and choose Quit in its tray menu to end
# it. Without one, the script starts a private X server with a tray host,
# signs the demo workspace in, connects a robot, saves pictures of the
# window to build/demo-screenshots and ends.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/demo-setup.sh
. "$root/scripts/lib/demo-setup.sh"
build_demo_programs

home="$build/demo-home"
make_demo_home "$home"
mkdir -p "$home/.config" "$home/tmp"

# The simulator answers for the runner and the agent: the tray program looks
# for them in its own folder first (build/bin has neither), then on PATH.
export PATH="$build/tools:$PATH"
export HALVIK_SIM_ACCOUNTS="$home/demo-accounts.json"
# The single-instance guard and the simulator keep their system objects
# beside files in the temporary folder: a private one keeps the demo apart
# from a copy of the program you may be running yourself.
export TMPDIR="$home/tmp"

echo "Sandboxed home:  $home"
echo "Program files:   $home/AppData/Local/Halvik"
echo "Demo accounts:   $HALVIK_SIM_ACCOUNTS"
/usr/bin/python3 - "$HALVIK_SIM_ACCOUNTS" <<'EOF'
import json, sys
accounts = json.load(open(sys.argv[1]))
print("Sign in with:")
for ws in accounts["workspaces"]:
    for user in ws["users"]:
        print("  workspace %-20s e-mail %-22s password %s" % (ws["address"], user["identity"], user["password"]))
EOF

if [ -n "${DISPLAY:-}" ]; then
  # Keep the X server's authorisation, which is looked up in HOME by default.
  export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
  export HOME="$home" XDG_CONFIG_HOME="$home/.config"
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -p -m 0700 "$home/runtime"
    export XDG_RUNTIME_DIR="$home/runtime"
  fi
  echo "Starting halvik-tray; choose Quit in its tray menu to end it."
  exec "$build/bin/halvik-tray"
fi

shots="$build/demo-screenshots"
rm -rf "$shots"
echo "No display: running the demo on a private X server; screenshots go to $shots"
HALVIK_BIN_DIR="$build/bin" HALVIK_TOOLS_DIR="$build/tools" HALVIK_SOURCE_DIR="$root" \
  /usr/bin/python3 "$root/scripts/demo.py" run --home "$home" --shots "$shots"
