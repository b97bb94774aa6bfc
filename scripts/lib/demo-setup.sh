# Sourced by the demo scripts: builds what a demo runs and makes a sandboxed
# home folder for it. Expects $root (the source tree) to be set.

build="$root/build"
jobs=${JOBS:-$(nproc)}

# The tray program and the runner simulator, with their packages installed.
build_demo_programs() {
  "$root/scripts/install-deps.sh" demo
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target halvik-tray halvik-pavrel -j "$jobs"
}

# A fresh home folder holding the demo accounts file and nothing else.
make_demo_home() {
  rm -rf "$1"
  mkdir -p "$1"
  cp "$root/tools/demo-accounts.json" "$1/demo-accounts.json"
}
