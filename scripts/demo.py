#!/usr/bin/python3
"""Runs the tray program on a private Xvfb desktop (with trayer as its tray
host) and saves pictures of its connect window.

  demo.py run --home DIR --shots DIR     the headless demo of scripts/run-demo.sh
  demo.py readme --home DIR --out FILE   the README picture (scripts/readme-screenshot.sh)

Reuses the end-to-end test harness (tests/e2e/harness.py).
"""
import argparse
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402


def log(text):
    print("demo: " + text, flush=True)


def visible_windows(desktop, pid):
    """Ids of the program's visible top-level windows, largest first."""
    try:
        out = desktop.xdotool("search", "--all", "--onlyvisible", "--pid", pid, "--name", "")
    except subprocess.CalledProcessError:
        return []
    found = []
    for wid in out.split():
        try:
            geo = desktop.xdotool("getwindowgeometry", "--shell", wid)
        except subprocess.CalledProcessError:
            continue
        values = dict(line.split("=", 1) for line in geo.split() if "=" in line)
        w, h = int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))
        if w >= 200 and h >= 200:
            found.append((w * h, wid))
    return [wid for _, wid in sorted(found, reverse=True)]


def connect_window(desktop, proc, timeout=30):
    def find():
        if proc.poll() is not None:
            raise RuntimeError("halvik-tray ended with code %s" % proc.returncode)
        wins = visible_windows(desktop, proc.pid)
        return wins[0] if wins else None

    return harness.wait_for(find, timeout, 0.2, "the connect window")


def capture(desktop, wid, path):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    # Give the window a moment to finish painting (fonts, the first layout).
    time.sleep(1.0)
    desktop.run(["import", "-window", wid, "-strip", path])
    log("saved " + path)


def start_tray(desktop, args=()):
    tray = os.path.join(ROOT, "build", "bin", "halvik-tray")
    if harness.BIN_DIR:
        tray = desktop.bin("halvik-tray")
    return desktop.spawn([tray] + list(args))


def quit_tray(desktop, proc):
    """Ends the program the way a user does (tray menu, Quit), falling back
    to SIGTERM and then SIGKILL. Returns its exit code."""
    if proc.poll() is not None:
        return proc.returncode
    try:
        desktop.xdotool("mousemove", 1268, 12, "click", 3)
        time.sleep(0.5)
        desktop.xdotool("key", "q")
        return proc.wait(harness.scaled(10))
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
        log("Quit from the tray menu did not end halvik-tray; sending SIGTERM")
    proc.terminate()
    try:
        return proc.wait(harness.scaled(10))
    except subprocess.TimeoutExpired:
        log("halvik-tray did not end on SIGTERM; killing it")
        proc.kill()
        return proc.wait()


def run_demo(opts):
    shots = os.path.abspath(opts.shots)
    os.makedirs(shots, exist_ok=True)
    with harness.Desktop(tray=True, accessibility=True, home=opts.home) as desktop:
        log("private desktop %s with a tray host" % desktop.display)
        proc = start_tray(desktop)
        wid = connect_window(desktop, proc)
        capture(desktop, wid, os.path.join(shots, "01-connect-window.png"))
        desktop.run(["import", "-window", "root", "-strip", os.path.join(shots, "02-desktop.png")])
        log("saved " + os.path.join(shots, "02-desktop.png"))
        code = quit_tray(desktop, proc)
        log("halvik-tray ended with code %d" % code)
    log("screenshots are in " + shots)
    return 0


def run_readme(opts):
    with harness.Desktop(tray=True, accessibility=True, home=opts.home) as desktop:
        proc = start_tray(desktop)
        wid = connect_window(desktop, proc)
        capture(desktop, wid, opts.out)
        quit_tray(desktop, proc)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("run")
    p.add_argument("--home", required=True)
    p.add_argument("--shots", required=True)
    p = sub.add_parser("readme")
    p.add_argument("--home", required=True)
    p.add_argument("--out", required=True)
    opts = parser.parse_args()
    return run_demo(opts) if opts.command == "run" else run_readme(opts)


if __name__ == "__main__":
    sys.exit(main())
