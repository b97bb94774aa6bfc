"""A private desktop for driving the real programs from outside.

Desktop() starts Xvfb on a free display number, optionally a tray host
(trayer), a window manager (openbox) and a D-Bus session with the
accessibility bus, and gives every program it starts a private HOME. Every
process it started is ended, by its id, when the context exits.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BIN_DIR = os.environ.get("HALVIK_BIN_DIR", "")
TOOLS_DIR = os.environ.get("HALVIK_TOOLS_DIR", "")
SOURCE_DIR = os.environ.get("HALVIK_SOURCE_DIR", "")

# Programs built with sanitizers start and run several times slower; every
# timeout given to wait_for() and to ending processes is stretched by this.
# scripts/run-tests.sh sets it for the sanitizer run.
TIMEOUT_SCALE = float(os.environ.get("HALVIK_TIMEOUT_SCALE") or (3 if os.environ.get("ASAN_OPTIONS") else 1))

# Folder where sanitizer builds write their reports (ASAN_OPTIONS log_path),
# set by scripts/run-tests.sh. A Desktop fails its test when a program wrote
# a report there while it was up.
SANITIZER_REPORTS = os.environ.get("HALVIK_SANITIZER_REPORTS", "")


# The scale factor the programs run at (QT_SCALE_FACTOR), set for the runs of
# the tests on a doubled screen. Xdotool and X window geometry speak device
# pixels; the accessibility bus speaks the program's logical pixels: device()
# converts. The default screen grows with the scale, so that the same
# logical desktop fits.
SCALE = float(os.environ.get("HALVIK_E2E_SCALE") or 1)


def device(logical):
    """A length or coordinate in the programs' logical pixels, in device pixels."""
    return int(round(logical * SCALE))


def scaled(seconds):
    """A timeout in seconds, stretched for sanitizer builds."""
    return seconds * TIMEOUT_SCALE


def sanitizer_reports(since=0.0):
    """Paths of the sanitizer reports written at or after the time `since`."""
    if not SANITIZER_REPORTS or not os.path.isdir(SANITIZER_REPORTS):
        return []
    found = []
    for name in sorted(os.listdir(SANITIZER_REPORTS)):
        path = os.path.join(SANITIZER_REPORTS, name)
        try:
            if os.path.getmtime(path) >= since:
                found.append(path)
        except OSError:
            pass
    return found


def wait_for(predicate, timeout=10.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + scaled(timeout)
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError("timed out waiting for " + what)


def _free_display():
    # Start from a number of this process's own, so that harnesses started
    # at the same moment (several test runs on one machine) rarely race
    # for the same display.
    first = 90 + os.getpid() % 300
    for n in list(range(first, 400)) + list(range(90, first)):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free X display number")


class Desktop:
    def __init__(self, tray=False, wm=False, accessibility=False, size=None, home=None):
        # home: use this folder as HOME and keep it afterwards (the demo's
        # sandbox); by default a fresh temporary folder is made and removed.
        self.own_home = home is None
        self.given_home = home
        self.tray = tray
        self.wm = wm
        self.accessibility = accessibility
        self.size = size or "%dx%dx24" % (device(1280), device(800))
        self.procs = []
        self.env = None
        self.home = None
        self.display = None

    # -- lifecycle -------------------------------------------------------
    def __enter__(self):
        self._started_at = time.time() - 0.05
        if self.own_home:
            self.home = tempfile.mkdtemp(prefix="halvik-e2e-home-")
        else:
            self.home = os.path.abspath(self.given_home)
            os.makedirs(self.home, exist_ok=True)
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.chmod(runtime, 0o700)
        os.makedirs(os.path.join(self.home, ".config"), exist_ok=True)
        # A temporary folder and a runtime folder of the test's own: the
        # single-instance lock lies in the runtime folder, so programs of
        # tests running at the same time never take each other for a second
        # copy.
        tmp = os.path.join(self.home, "tmp")
        os.makedirs(tmp, exist_ok=True)
        n = _free_display()
        self.display = ":%d" % n
        env = dict(os.environ)
        env.update({
            "DISPLAY": self.display,
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_RUNTIME_DIR": runtime,
            "TMPDIR": tmp,
            "QT_QPA_PLATFORM": "xcb",
            # The programs speak the user's language; tests read the English
            # texts unless a test asks for another language.
            "LANGUAGE": "en",
        })
        if SCALE != 1:
            env["QT_SCALE_FACTOR"] = "%g" % SCALE
        env.pop("WAYLAND_DISPLAY", None)
        self.env = env
        try:
            self.spawn(["Xvfb", self.display, "-screen", "0", self.size, "-nolisten", "tcp"])
            wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % n), 15, what="Xvfb")
            if self.accessibility:
                out = subprocess.check_output(["dbus-launch", "--sh-syntax"], env=env, text=True)
                for line in out.splitlines():
                    if "=" in line and line.startswith("DBUS_SESSION_BUS"):
                        key, value = line.split("=", 1)
                        value = value.rstrip(";").strip("'")
                        env[key] = value
                pid = env.get("DBUS_SESSION_BUS_PID")
                if pid:
                    self._dbus_pid = int(pid)
                self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
                env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
                env["NO_AT_BRIDGE"] = "0"
                time.sleep(0.5)
            if self.wm:
                self.spawn(["openbox"])
                time.sleep(0.5)
            if self.tray:
                self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                            "--width", "200", "--height", "24", "--SetDockType", "false"])
                time.sleep(0.5)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    p.send_signal(signal.SIGTERM)
                    p.wait(scaled(3))
                except Exception:
                    p.kill()
                    p.wait()
        pid = getattr(self, "_dbus_pid", None)
        if pid:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        if self.home and self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)
        reports = sanitizer_reports(getattr(self, "_started_at", 0.0))
        if reports:
            text = ""
            for path in reports:
                with open(path, errors="replace") as f:
                    text += "\n---- %s ----\n%s" % (os.path.basename(path), f.read()[:20000])
            if exc and exc[0] is not None:
                print("sanitizer reports while the test failed:" + text, file=sys.stderr)
            else:
                raise AssertionError("sanitizer reports:" + text)
        return False

    # -- helpers ---------------------------------------------------------
    def spawn(self, argv, env=None, **kwargs):
        p = subprocess.Popen(argv, env=env or self.env, stdin=kwargs.pop("stdin", subprocess.DEVNULL),
                             stdout=kwargs.pop("stdout", subprocess.DEVNULL),
                             stderr=kwargs.pop("stderr", subprocess.DEVNULL), **kwargs)
        self.procs.append(p)
        return p

    def run(self, argv, **kwargs):
        return subprocess.run(argv, env=self.env, check=True, capture_output=True, text=True, **kwargs)

    def xdotool(self, *args):
        return self.run(["xdotool"] + [str(a) for a in args]).stdout

    def bin(self, name):
        return os.path.join(BIN_DIR, name)
