"""The Windows program as a user gets it, under Wine on a private X desktop.

The installer runs silently into a fresh Wine prefix; the installed
halvik-tray.exe docks its icon in trayer (Wine docks tray icons as XEmbed
icons), opens its window from the icon, signs in against the runner
simulator (put beside it, where the program looks for the runner first),
connects a remembered robot at --auto-start, writes and removes the Run value
from its menu, and leaves no runner behind when it quits or is killed. A
second start brings up the window; --quit ends the running copy.
screenshot.exe prints a region's PNG. The uninstaller removes the files and
the Run value; installed again while the tray runs, the installer ends the
tray first and starts it again afterwards. When the build was signed
(HALVIK_SIGN_CA names the certificate), the installed programs and the
uninstaller carry valid signatures. Wine has no bridge to the accessibility bus, so the program is
driven with xdotool: the pointer on the tray icon, the keyboard in menus and
in the sign-in form.
"""
import base64
import glob
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from harness import Desktop, wait_for

INSTALLER = os.environ["HALVIK_INSTALLER"]
TOOLS = os.environ["HALVIK_TOOLS_DIR"]
WINE = shutil.which("wine64", path="/usr/lib/wine:" + os.environ.get("PATH", "")) or "wine64"
WINESERVER = shutil.which("wineserver", path="/usr/lib/wine:" + os.environ.get("PATH", "")) or "wineserver"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"

DEMO_WORKSPACE = "acme.halvik.app"
DEMO_EMAIL = "demo@acme.example"
DEMO_PASSWORD = "robots-at-work"


class WineDesk:
    """A Desktop with a fresh Wine prefix of its own."""

    def __init__(self, desk):
        self.desk = desk
        self.prefix = os.path.join(desk.home, "wine")
        self.journal = os.path.join(desk.home, "journal.jsonl")
        env = dict(desk.env)
        env.update({
            "WINEPREFIX": self.prefix,
            "WINEDEBUG": "-all",
            # No menu entries on the host, no Mono or Gecko install dialogs.
            "WINEDLLOVERRIDES": "winemenubuilder.exe,mscoree,mshtml=d",
            "HALVIK_SIM_JOURNAL": "Z:" + self.journal,
            "HALVIK_SIM_DELAY_MS": "100",
            "HALVIK_SIM_RATE": "5",
            "LANGUAGE": "en",
        })
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WINEPATH", None)
        env.pop("QT_PLUGIN_PATH", None)
        self.env = env

    def wine(self, *args, timeout=120, check=True):
        return subprocess.run([WINE] + list(args), env=self.env, capture_output=True, text=True,
                              timeout=timeout, check=check)

    def spawn(self, *args, **kwargs):
        return self.desk.spawn([WINE] + list(args), env=self.env, **kwargs)

    def boot(self):
        self.wine("wineboot", "-i", timeout=300, check=False)
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=300)

    def shutdown(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, timeout=60)

    def user_dir(self):
        found = [d for d in glob.glob(os.path.join(self.prefix, "drive_c", "users", "*"))
                 if os.path.basename(d) not in ("Public", "public")]
        assert found, "no user profile in the Wine prefix"
        return found[0]

    def install_dir(self):
        return os.path.join(self.user_dir(), "AppData", "Local", "Programs", "Halvik")

    def profile_dir(self):
        return os.path.join(self.user_dir(), "AppData", "Local", "Halvik")

    def windows_path(self, unix_path):
        drive_c = os.path.join(self.prefix, "drive_c")
        rel = os.path.relpath(unix_path, drive_c)
        return "C:\\" + rel.replace("/", "\\")

    def run_value(self):
        out = self.wine("reg", "query", RUN_KEY, "/v", "halvik-tray", check=False)
        if out.returncode != 0:
            return None
        for line in out.stdout.splitlines():
            if "halvik-tray" in line and "REG_SZ" in line:
                return line.split("REG_SZ", 1)[1].strip()
        return None

    def journal_records(self):
        if not os.path.exists(self.journal):
            return []
        with open(self.journal, encoding="utf-8", errors="replace") as f:
            return [json.loads(line) for line in f if line.strip()]

    def starts(self, program):
        return [r for r in self.journal_records() if r.get("event") == "start" and r.get("program") == program]


def wine_processes(name):
    """Linux ids of the Wine processes running the program `name`."""
    out = subprocess.run(["pgrep", "-f", "-i", name], capture_output=True, text=True).stdout
    return [int(p) for p in out.split() if int(p) != os.getpid()]


def prefix_processes(w, name):
    """Linux ids of the processes of this test's Wine prefix running `name`
    (other tests may run the same programs in prefixes of their own)."""
    found = []
    for pid in subprocess.run(["pgrep", "-f", "-i", name], capture_output=True, text=True).stdout.split():
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if ("WINEPREFIX=" + w.prefix).encode() in environ:
            found.append(int(pid))
    return found


def verify_signatures(paths):
    """Every file signed with the build's certificate, when the build signs."""
    ca = os.environ.get("HALVIK_SIGN_CA")
    if not ca:
        return
    for path in paths:
        out = subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", path], capture_output=True, text=True)
        assert out.returncode == 0 and "Signature verification: ok" in out.stdout, (path, out.stdout, out.stderr)


def tray_icon(desk):
    """The window trayer embedded for the tray icon: (x, y, w, h) on screen."""
    def find():
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=desk.env, capture_output=True,
                              text=True).stdout
        trayer = None
        for line in tree.splitlines():
            if '"panel"' in line or "trayer" in line.lower():
                trayer = line
        # Wine's icon windows are children of trayer's dock; the smallest
        # mapped window under it with a Wine class is the icon.
        for line in tree.splitlines():
            stripped = line.strip()
            if not stripped.startswith("0x"):
                continue
            if "explorer.exe" in stripped.lower() or "halvik-tray.exe" in stripped.lower():
                parts = stripped.split()
                geometry = [p for p in parts if "x" in p and "+" in p]
                if not geometry:
                    continue
                size, _, _ = geometry[-1].partition("+")
                w, h = (int(v) for v in size.split("x"))
                if 8 <= w <= 64 and 8 <= h <= 64:
                    wid = parts[0]
                    info = subprocess.run(["xwininfo", "-id", wid], env=desk.env, capture_output=True,
                                          text=True).stdout
                    if "IsViewable" not in info:
                        continue
                    ax = int(info.split("Absolute upper-left X:")[1].split()[0])
                    ay = int(info.split("Absolute upper-left Y:")[1].split()[0])
                    if ay < 40:  # trayer sits at the top edge
                        return (ax, ay, w, h)
        return None
    return wait_for(find, 60, interval=0.5, what="the tray icon docked in trayer")


def window_named(desk, name):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=desk.env,
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def geometry(desk, wid):
    out = desk.xdotool("getwindowgeometry", "--shell", wid)
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def click(desk, x, y, button=1):
    desk.xdotool("mousemove", x, y)
    time.sleep(0.2)
    desk.xdotool("mousedown", button)
    time.sleep(0.1)
    desk.xdotool("mouseup", button)


def popup(desk, x, y):
    """Right-clicks at (x, y) until the program's popup menu shows."""
    for _ in range(4):
        click(desk, x, y, 3)
        try:
            return wait_for(lambda: window_named(desk, "^halvik-tray$"), 3, interval=0.2, what="a menu")
        except AssertionError:
            desk.xdotool("key", "Escape")
    raise AssertionError("no menu at %d,%d" % (x, y))


def choose(desk, x, y, keys, closes=True):
    """Opens the menu at (x, y) and walks it with the keyboard."""
    popup(desk, x, y)
    for key in keys:
        desk.xdotool("key", key)
        time.sleep(0.3)
    if closes:
        try:
            wait_for(lambda: not window_named(desk, "^halvik-tray$"), 5, what="the menu closed")
        except AssertionError:
            desk.xdotool("key", "Escape")


def main():
    assert os.path.exists(INSTALLER), "no installer at " + INSTALLER
    with Desktop(tray=True) as desk:
        w = WineDesk(desk)
        try:
            run(desk, w)
        finally:
            w.shutdown()
    print("ok")


def run(desk, w):
    w.boot()

    # -- install ------------------------------------------------------------
    result = w.wine(INSTALLER, "/S", timeout=300)
    subprocess.run([WINESERVER, "-w"], env=w.env, timeout=300)
    inst = w.install_dir()
    for name in ("halvik-tray.exe", "screenshot.exe", "Uninstall.exe", "Qt6Core.dll",
                 "platforms/qwindows.dll"):
        assert os.path.exists(os.path.join(inst, name)), "not installed: %s (%s)" % (name, result.stdout)
    menu = glob.glob(os.path.join(w.user_dir(), "AppData", "Roaming", "Microsoft", "Windows",
                                  "Start Menu", "Programs", "Halvik.lnk"))
    assert menu, "no Start-menu shortcut"
    # The runner and the agent are outside programs: the simulator stands in,
    # beside the tray program where it is looked for first.
    for name in ("halvik-pavrel.exe", "halvik-agent.exe", "demo-accounts.json"):
        shutil.copy(os.path.join(TOOLS, name), inst)
    tray_exe = w.windows_path(os.path.join(inst, "halvik-tray.exe"))

    # -- start, icon, Open, sign in by hand ------------------------------------
    tray = w.spawn(tray_exe)
    ix, iy, iw, ih = tray_icon(desk)
    icon = (ix + iw // 2, iy + ih // 2)
    window = wait_for(lambda: window_named(desk, "^Halvik Connect$"), 30, what="the connect window")
    x, y, width, _ = geometry(desk, window)
    # Closed with its own button; a second copy on the same profile brings it
    # back and ends with 0.
    click(desk, x + width - 27, y + 28)
    wait_for(lambda: not window_named(desk, "^Halvik Connect$"), 10, what="the window closed")
    second = w.wine(tray_exe, timeout=60, check=False)
    assert second.returncode == 0, second
    window = wait_for(lambda: window_named(desk, "^Halvik Connect$"), 10, what="the window after a second start")
    x, y, width, _ = geometry(desk, window)
    # Closed again, opened again from the icon.
    click(desk, x + width - 27, y + 28)
    wait_for(lambda: not window_named(desk, "^Halvik Connect$"), 10, what="the window closed")
    click(desk, *icon)
    window = wait_for(lambda: window_named(desk, "^Halvik Connect$"), 10, what="the window opened from the icon")
    x, y, _, _ = geometry(desk, window)
    # The sign-in form of a first workspace: workspace, e-mail, password.
    for dy, text in ((294, DEMO_WORKSPACE), (334, DEMO_EMAIL), (374, DEMO_PASSWORD)):
        click(desk, x + 597, y + dy)
        desk.xdotool("type", "--delay", "30", text)
    desk.xdotool("key", "Return")
    wait_for(lambda: w.starts("halvik-agent"), 60, what="the agent, started once the robots were listed")
    runner = w.starts("halvik-pavrel")[0]
    assert runner["args"][:5] == ["connect", "-i", DEMO_EMAIL, "-w", DEMO_WORKSPACE], runner

    # -- the first robot's row: Connect, then Disconnect -----------------------
    row = (x + 166, y + 168)
    choose_until(desk, *row, ["Down", "Return"], lambda: robot_runner(w, "rb-1001"),
                 "the robot's runner answered with its id", timeout=30)
    wait_for(lambda: wine_processes("halvik-pavrel.exe"), 10, what="the robot's runner running")
    choose_until(desk, *row, ["Down", "Down", "Down", "Down", "Return"],
                 lambda: not wine_processes("halvik-pavrel.exe"), "no runner left after Disconnect")

    # -- Auto-Start from the tray menu, then Quit ----------------------------------
    value = choose_until(desk, *icon, ["Down", "Right", "Return"], w.run_value,  # Settings > Auto-Start
                         "the Run value")
    assert value == '"%s" --auto-start' % tray_exe, value
    choose_until(desk, *icon, ["Up", "Return"], lambda: tray.poll() is not None,  # Quit, the last entry
                 "the tray program ended by Quit", timeout=30, closes=False)
    assert tray.returncode == 0, "Quit ended with %s" % tray.returncode
    wait_for(lambda: not wine_processes("halvik-pavrel.exe") and not wine_processes("halvik-agent.exe"),
             20, what="no runner or agent left after Quit")

    # -- at logon: a remembered robot connects; killing the tray ends its runners -
    with open(os.path.join(w.profile_dir(), "credentials.yaml"), "w") as f:
        f.write("credentials:\n  %s:\n    identity: %s\n    password: %s\n    robots:\n      - rb-1001\n"
                % (DEMO_WORKSPACE, DEMO_EMAIL, base64.b64encode(DEMO_PASSWORD.encode()).decode()))
    os.remove(w.journal)
    tray = w.spawn(tray_exe, "--auto-start")

    wait_for(lambda: robot_runner(w, "rb-1001"), 60, what="the remembered robot's runner answered with its id")
    assert wine_processes("halvik-pavrel.exe"), "no runner running"
    tray.kill()  # the Wine process of the tray program, as a crash would end it
    tray.wait(30)
    wait_for(lambda: not wine_processes("halvik-pavrel.exe") and not wine_processes("halvik-agent.exe"),
             20, what="no runner or agent left after the tray was killed")
    # The killed copy keeps nobody out; --quit ends the next as Quit does.
    tray = w.spawn(tray_exe)
    wait_for(lambda: window_named(desk, "^Halvik Connect$"), 30, what="the connect window after the kill")
    quit = w.wine(tray_exe, "--quit", timeout=60, check=False)
    assert quit.returncode == 0 and tray.wait(30) == 0, (quit, tray.returncode)
    assert w.wine(tray_exe, "--quit", timeout=60, check=False).returncode == 0, "--quit with nothing running"

    # -- screenshot.exe ---------------------------------------------------------
    shot = w.spawn(w.windows_path(os.path.join(inst, "screenshot.exe")), stdout=subprocess.PIPE)
    # The countdown, then the capture shown full screen.
    wait_for(lambda: window_named(desk, "^HALVIK$"), 30, what="the countdown")
    wait_for(lambda: not window_named(desk, "^HALVIK$") and window_named(desk, "^screenshot$"), 30,
             what="the capture shown")
    time.sleep(1)
    for step in (["mousemove", 100, 100], ["mousedown", 1], ["mousemove", 150, 130], ["mousemove", 200, 160],
                 ["mouseup", 1]):
        desk.xdotool(*step)
        time.sleep(0.2)
    out, _ = shot.communicate(timeout=60)
    png = base64.b64decode(out.strip())
    assert png[:8] == b"\x89PNG\r\n\x1a\n", out[:80]
    width, height = struct.unpack(">II", png[16:24])
    assert (width, height) == (100, 60), (width, height)

    verify_signatures([os.path.join(inst, name) for name in ("halvik-tray.exe", "screenshot.exe", "Uninstall.exe")])

    # -- installed again over a running tray: it ends first, then comes back ------
    tray = w.spawn(tray_exe)
    wait_for(lambda: window_named(desk, "^Halvik Connect$"), 60, what="the connect window")
    # Not waited for with wineserver: the tray it starts again stays.
    installer = w.spawn(INSTALLER, "/S")
    wait_for(lambda: tray.poll() is not None, 60, what="the running tray ended by the installer")
    assert tray.returncode == 0, "the tray ended with %s" % tray.returncode
    wait_for(lambda: installer.poll() is not None, 120, what="the installer done")
    assert installer.returncode == 0, installer.returncode
    wait_for(lambda: prefix_processes(w, "halvik-tray.exe"), 60, what="the tray started again by the installer")
    wait_for(lambda: window_named(desk, "^Halvik Connect$"), 60, what="the restarted tray's window")

    # -- uninstall (the restarted tray is asked to quit first) ---------------------
    assert w.run_value() is not None
    w.wine(w.windows_path(os.path.join(inst, "Uninstall.exe")), "/S", timeout=120)
    wait_for(lambda: not os.path.exists(os.path.join(inst, "halvik-tray.exe")), 60,
             what="the program removed by the uninstaller")
    wait_for(lambda: w.run_value() is None, 30, what="the Run value removed by the uninstaller")
    wait_for(lambda: not prefix_processes(w, "halvik-tray.exe"), 30, what="the tray ended by the uninstaller")
    assert not glob.glob(os.path.join(w.user_dir(), "AppData", "Roaming", "Microsoft", "Windows",
                                      "Start Menu", "Programs", "Halvik.lnk"))


def choose_until(desk, x, y, keys, done, what, timeout=20, closes=True):
    """choose(), once more if what it should do has not happened: under Wine
    with no window manager a menu now and then misses the keys typed into it."""
    for attempt in range(3):
        choose(desk, x, y, keys, closes=closes)
        try:
            return wait_for(done, timeout, interval=0.2, what=what)
        except AssertionError:
            desk.xdotool("key", "Escape")
    raise AssertionError("timed out waiting for " + what)


def robot_runner(w, robot_id):
    """The journal's runner that answered the robot choice with robot_id."""
    records = w.journal_records()
    for r in records:
        if r.get("event") == "start" and r.get("program") == "halvik-pavrel":
            if any(s.get("event") == "stdin" and s.get("pid") == r.get("pid") and s.get("line") == robot_id
                   for s in records):
                return r
    return None


if __name__ == "__main__":
    main()
