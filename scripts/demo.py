#!/usr/bin/python3
"""Runs the tray program on a private Xvfb desktop (with trayer as its tray
host and the runner simulator as its runner), signs the demo workspace in,
connects a robot and saves pictures of the connect window.

  demo.py run --home DIR --shots DIR     the headless demo of scripts/run-demo.sh
  demo.py readme --home DIR --out FILE   the README picture (scripts/readme-screenshot.sh)

The environment names the programs: HALVIK_BIN_DIR (halvik-tray),
HALVIK_TOOLS_DIR (the simulator) and HALVIK_SIM_ACCOUNTS (the demo accounts).
Reuses the end-to-end test helpers in tests/e2e.
"""
import argparse
import json
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import connectdesk  # noqa: E402
import harness  # noqa: E402
import traydesk  # noqa: E402


def log(text):
    print("demo: " + text, flush=True)


def demo_account():
    """(workspace address, e-mail, password, robot names) of the first demo account."""
    with open(os.environ["HALVIK_SIM_ACCOUNTS"]) as f:
        accounts = json.load(f)
    ws = accounts["workspaces"][0]
    user = ws["users"][0]
    return ws["address"], user["identity"], user["password"], [r["name"] for r in ws["robots"]]


def prepare(desktop):
    """The simulator first on PATH; the instance guard's and the simulator's
    system objects in a private temporary folder."""
    traydesk.isolate_guard(desktop)
    tools = harness.TOOLS_DIR
    desktop.env["PATH"] = tools + os.pathsep + desktop.env.get("PATH", "")
    desktop.env["HALVIK_SIM_ACCOUNTS"] = os.environ["HALVIK_SIM_ACCOUNTS"]


def capture(desktop, wid, path):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    # Let the window finish painting (the spinner, the last log lines).
    time.sleep(harness.scaled(0.8))
    desktop.run(["import", "-silent", "-window", str(wid), "-strip", path])
    log("saved " + path)


def quit_tray(desktop, proc):
    """Ends the program the way a user does (tray menu, Quit), falling back
    to SIGTERM and then SIGKILL. Returns its exit code."""
    if proc.poll() is not None:
        return proc.returncode
    try:
        icon = traydesk.tray_icon(desktop, proc, 5)
        traydesk.click_icon(desktop, icon, 3)
        time.sleep(harness.scaled(0.5))
        desktop.xdotool("key", "q")
        return proc.wait(harness.scaled(10))
    except (AssertionError, subprocess.CalledProcessError, subprocess.TimeoutExpired):
        log("Quit from the tray menu did not end halvik-tray; sending SIGTERM")
    proc.terminate()
    try:
        return proc.wait(harness.scaled(10))
    except subprocess.TimeoutExpired:
        log("halvik-tray did not end on SIGTERM; killing it")
        proc.kill()
        return proc.wait()


class Demo:
    def __init__(self, desktop):
        self.desktop = desktop
        self.proc = traydesk.start(desktop)
        traydesk.tray_icon(desktop, self.proc, 30)
        self.wid = traydesk.connect_window(desktop, self.proc, 30)
        self.win = connectdesk.Window(desktop).attach(self.proc)
        self.address, self.identity, self.password, self.robots = demo_account()

    def sign_in(self):
        win = self.win
        log("signing in to %s as %s" % (self.address, self.identity))
        win.set_text(win.field("Workspace"), self.address)
        win.set_text(win.field("Username"), self.identity)
        win.set_text(win.field("Password"), self.password)
        button = win.one("push button", "Sign In")
        harness.wait_for(lambda: win.enabled(button), what="Sign In to be enabled")
        win.press(button)
        rows = ["ROBOTS"] + self.robots
        harness.wait_for(lambda: win.rows() == rows, 30, what="the robots %s" % self.robots)
        win.one("label", "There are no robots connected.", timeout=10)

    def connect_robot(self):
        win = self.win
        name = self.robots[0]
        log("connecting the robot %s" % name)
        win.choose(win.row(name), "Connect")
        view = win.log_view(timeout=30)
        harness.wait_for(lambda: any(line.endswith("connected") for line in win.log_lines(view)), 30,
                         what="the robot to connect")
        # A few seconds of the robot's live log.
        count = len(win.log_lines(view))
        harness.wait_for(lambda: len(win.log_lines(view)) >= count + 6, 30, what="live log lines")


def run_demo(opts):
    shots = os.path.abspath(opts.shots)
    os.makedirs(shots, exist_ok=True)
    with harness.Desktop(tray=True, accessibility=True, home=opts.home) as desktop:
        prepare(desktop)
        log("private desktop %s with a tray host; the simulator plays the runner" % desktop.display)
        demo = Demo(desktop)
        try:
            capture(desktop, demo.wid, os.path.join(shots, "1-sign-in.png"))
            demo.sign_in()
            capture(desktop, demo.wid, os.path.join(shots, "2-signed-in.png"))
            demo.connect_robot()
            capture(desktop, demo.wid, os.path.join(shots, "3-robot-log.png"))
            path = os.path.join(shots, "4-desktop.png")
            desktop.run(["import", "-silent", "-window", "root", "-strip", path])
            log("saved " + path)
        finally:
            code = quit_tray(desktop, demo.proc)
            log("halvik-tray ended with code %d" % code)
    log("screenshots are in " + shots)
    return 0


def run_readme(opts):
    with harness.Desktop(tray=True, accessibility=True, home=opts.home) as desktop:
        prepare(desktop)
        demo = Demo(desktop)
        try:
            demo.sign_in()
            demo.connect_robot()
            capture(desktop, demo.wid, opts.out)
        finally:
            quit_tray(desktop, demo.proc)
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
