"""A private Wayland desktop: headless sway, run as an unprivileged user.

SwayDesktop() starts, in a temporary folder of its own, a D-Bus session bus,
sway on the headless back end with the pixman renderer (one 1280x800 output,
no input devices), optionally swaybar as StatusNotifier tray host, and the
desktop portals when they are asked for. Sway refuses to run as root, so
under root everything runs as the user `halvik-e2e` (made when missing) via
setpriv; the programs under test are copied into the temporary folder, since
the build tree may lie where that user cannot read (a clone under /root).
Every process it started is ended, by its id, when the context exits, with
the processes the bus started for it; then its folders are removed, and the
test user too once no desktop uses it any more, unless HALVIK_TEST_KEEP=1
asks to keep them for a look.
"""
import glob
import json
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from harness import BIN_DIR, SANITIZER_REPORTS, scaled, wait_for

TEST_USER = "halvik-e2e"
# Marks the user as made by these tests: only such a user is ever removed.
TEST_USER_COMMENT = "Halvik end-to-end tests"
KEEP = os.environ.get("HALVIK_TEST_KEEP") == "1"
WIDTH, HEIGHT = 1280, 800
VPOINTER = os.path.join(os.path.dirname(BIN_DIR), "tests", "vpointer") if BIN_DIR else ""


def missing_tools(portal=False):
    """Names of the programs this desktop needs that are not installed."""
    needed = ["sway", "swaymsg", "swaybg", "swaybar", "dbus-daemon", "setpriv"]
    if portal:
        needed += ["pipewire", "dbus-update-activation-environment"]
    found = [n for n in needed if shutil.which(n)]
    missing = [n for n in needed if n not in found]
    if portal:
        missing += [p for p in ("/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-wlr")
                    if not os.path.exists(p)]
    if not (VPOINTER and os.path.exists(VPOINTER)):
        missing.append("vpointer (built with the tests)")
    return missing


def _test_user():
    """(uid, gid) of the unprivileged user the desktop runs as."""
    try:
        entry = pwd.getpwnam(TEST_USER)
    except KeyError:
        # Tests running at the same time may race to make it.
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                        "--comment", TEST_USER_COMMENT, TEST_USER],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        entry = pwd.getpwnam(TEST_USER)
    return entry.pw_uid, entry.pw_gid


def _uid_in_use(uid):
    for status in glob.glob("/proc/[0-9]*/status"):
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith("Uid:"):
                        if int(line.split()[1]) == uid:
                            return True
                        break
        except (OSError, ValueError, IndexError):
            continue
    return False


def _remove_test_user():
    """Removes the test user when these tests made it and no desktop uses it
    any more: no other desktop's folder is left and no process runs as it.
    Desktops of tests running at the same time share the user, so the last
    one to end removes it."""
    try:
        entry = pwd.getpwnam(TEST_USER)
    except KeyError:
        return
    if entry.pw_gecos != TEST_USER_COMMENT:
        return
    if glob.glob(os.path.join(tempfile.gettempdir(), "halvik-sway-*")):
        return
    # Processes just killed may linger for a moment before they are reaped.
    deadline = time.monotonic() + 3
    while _uid_in_use(entry.pw_uid):
        if time.monotonic() > deadline:
            return
        time.sleep(0.1)
    subprocess.run(["userdel", TEST_USER], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def _wait_gone(pids, timeout=5):
    """Waits until the processes have ended (a killed process may still be
    writing into the desktop's folders for a moment)."""
    deadline = time.monotonic() + timeout
    for pid in pids:
        while os.path.exists("/proc/%d" % pid) and time.monotonic() < deadline:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        break
            except OSError:
                break
            time.sleep(0.05)


def _remove_folder(path):
    for _ in range(5):
        shutil.rmtree(path, ignore_errors=True)
        if not os.path.exists(path):
            return
        time.sleep(0.2)


def _descendants(pid):
    """Ids of the processes below pid, deepest first."""
    children = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                text = f.read()
        except OSError:
            continue
        fields = text[text.rfind(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(stat.split("/")[2]))
    found = []

    def walk(p):
        for c in children.get(p, []):
            walk(c)
            found.append(c)
    walk(pid)
    return found


BUS_WITHOUT_SERVICES = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={path}</listen>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
    <allow own="*"/></policy>
</busconfig>
"""


class SwayDesktop:
    def __init__(self, bar=False, portal=False, background=None, floating=(), programs=()):
        # background: a picture shown on the whole output (centred, unscaled);
        # floating: app_ids whose windows float; programs: names in the build's
        # bin folder to make runnable for the desktop's user.
        self.bar = bar
        self.portal = portal
        self.background = background
        self.floating = floating
        self.programs = programs
        self.procs = []
        self.base = None
        self.tmp = None
        self.env = None

    # -- lifecycle -------------------------------------------------------
    def __enter__(self):
        self._started_at = time.time() - 0.05
        self.as_root = os.geteuid() == 0
        self.uid, self.gid = _test_user() if self.as_root else (os.getuid(), os.getgid())
        self.base = tempfile.mkdtemp(prefix="halvik-sway-")
        try:
            self._prepare()
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _path(self, *parts):
        return os.path.join(self.base, *parts)

    def _prepare(self):
        for sub in ("home", "home/.config", "runtime", "bin", "reports"):
            os.makedirs(self._path(sub), exist_ok=True)
        os.chmod(self._path("runtime"), 0o700)
        # A temporary folder of the desktop's own, on another file system
        # than /tmp (/dev/shm), so that nothing the programs make there meets
        # files of other users' programs.
        shm = "/dev/shm"
        if os.path.isdir(shm) and os.access(shm, os.W_OK | os.X_OK):
            self.tmp = tempfile.mkdtemp(prefix="halvik-sway-tmp-", dir=shm)
        else:
            self.tmp = self._path("tmp")
            os.makedirs(self.tmp, exist_ok=True)
        os.chown(self.tmp, self.uid, self.gid)
        for name in self.programs:
            shutil.copy2(os.path.join(BIN_DIR, name), self._path("bin", name))
        shutil.copy2(VPOINTER, self._path("bin", "vpointer"))
        background = ""
        if self.background:
            shutil.copy2(self.background, self._path("background" + os.path.splitext(self.background)[1]))
            background = " bg %s center #000000" % self._path("background" + os.path.splitext(self.background)[1])
        config = [
            "xwayland disable",
            "default_border none",
            "default_floating_border none",
            "focus_follows_mouse no",
            "output * mode %dx%d position 0 0 scale 1%s" % (WIDTH, HEIGHT, background),
        ]
        config += ['for_window [app_id="%s"] floating enable' % app for app in self.floating]
        if self.bar:
            config += ["bar {", "  position top", "  tray_output *", "}"]
        with open(self._path("sway.conf"), "w") as f:
            f.write("\n".join(config) + "\n")
        with open(self._path("bus.conf"), "w") as f:
            f.write(BUS_WITHOUT_SERVICES.format(path=self._path("runtime", "bus")))
        for dirpath, dirnames, filenames in os.walk(self.base):
            for name in dirnames + filenames:
                os.lchown(os.path.join(dirpath, name), self.uid, self.gid)
        os.chown(self.base, self.uid, self.gid)

        runtime = self._path("runtime")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS")}
        env.update({
            "HOME": self._path("home"),
            "XDG_CONFIG_HOME": self._path("home", ".config"),
            "XDG_RUNTIME_DIR": runtime,
            "TMPDIR": self.tmp,
            "XDG_CURRENT_DESKTOP": "sway",
            "XDG_SESSION_TYPE": "wayland",
            "WLR_BACKENDS": "headless",
            "WLR_RENDERER": "pixman",
            "WLR_LIBINPUT_NO_DEVICES": "1",
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(runtime, "bus"),
            "QT_QPA_PLATFORM": "wayland",
        })
        self._sanitizer_env(env)
        self.env = env

    def _sanitizer_env(self, env):
        # Sanitizer builds write reports and read suppressions where the
        # desktop's user may not reach: point both into the temporary folder.
        for key in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if key not in env:
                continue
            parts = []
            for part in env[key].split(":"):
                name, equals, value = part.partition("=")
                if name == "suppressions" and value:
                    copy = self._path("reports", "..", key.lower() + ".supp")
                    shutil.copy2(value, copy)
                    os.chown(copy, self.uid, self.gid)
                    value = os.path.normpath(copy)
                elif name == "log_path" and value:
                    value = self._path("reports", os.path.basename(value))
                parts.append(name + equals + value)
            env[key] = ":".join(parts)

    def _start(self):
        bus_args = ["dbus-daemon", "--nofork", "--address=unix:path=" + self._path("runtime", "bus")]
        bus_args += ["--session"] if self.portal else ["--config-file=" + self._path("bus.conf")]
        self.spawn(bus_args)
        wait_for(lambda: os.path.exists(self._path("runtime", "bus")), 10, what="the session bus")
        with open(self._path("sway.log"), "wb") as log:
            self.sway = self.spawn(["sway", "--config", self._path("sway.conf")], stderr=log)

        def sockets():
            ipc = glob.glob(self._path("runtime", "sway-ipc.*.sock"))
            wl = [p for p in glob.glob(self._path("runtime", "wayland-*")) if not p.endswith(".lock")]
            if self.sway.poll() is not None:
                raise AssertionError("sway ended at start-up:\n" + self.log())
            return (ipc[0], os.path.basename(wl[0])) if ipc and wl else None
        swaysock, wayland = wait_for(sockets, 20, 0.1, "sway")
        self.env["SWAYSOCK"] = swaysock
        self.env["WAYLAND_DISPLAY"] = wayland
        wait_for(lambda: self.outputs(), 10, 0.1, "sway's output")
        if self.portal:
            self.run(["dbus-update-activation-environment", "WAYLAND_DISPLAY", "SWAYSOCK",
                      "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE"])
            self.spawn(["pipewire"])
            wait_for(lambda: glob.glob(self._path("runtime", "pipewire-0")), 10, 0.1, "pipewire")
        if self.bar:
            wait_for(lambda: self._bar_up(), 15, 0.2, "swaybar")

    def _bar_up(self):
        # swaybar is the tray host once it holds the watcher's name.
        out = self.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"], check=False).stdout
        return "org.kde.StatusNotifierWatcher" in out

    def log(self):
        try:
            with open(self._path("sway.log"), errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def __exit__(self, *exc):
        bus = self.procs[0].pid if self.procs else None
        activated = _descendants(bus) if bus else []
        killed = list(activated)
        for p in reversed(self.procs):
            if p.poll() is None:
                below = _descendants(p.pid)
                try:
                    p.send_signal(signal.SIGTERM)
                    p.wait(scaled(5))
                except Exception:
                    p.kill()
                    p.wait()
                for pid in below:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                killed += below
        for pid in activated:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        _wait_gone(killed)
        failure = None
        if self.base:
            reports = glob.glob(self._path("reports", "*"))
            if reports and SANITIZER_REPORTS:
                os.makedirs(SANITIZER_REPORTS, exist_ok=True)
                for path in reports:
                    shutil.copy2(path, SANITIZER_REPORTS)
                if not (exc and exc[0] is not None):
                    failure = AssertionError("sanitizer reports: " + ", ".join(reports))
        if KEEP:
            sys.stderr.write("HALVIK_TEST_KEEP=1: keeping %s %s and the user %s\n"
                             % (self.base, self.tmp or "", TEST_USER if self.as_root else ""))
        else:
            if self.base:
                _remove_folder(self.base)
            if getattr(self, "tmp", None) and not self.tmp.startswith(self.base or "\0"):
                _remove_folder(self.tmp)
            if getattr(self, "as_root", False):
                _remove_test_user()
        if failure:
            raise failure
        return False

    # -- running things as the desktop's user ------------------------------
    def _argv(self, argv):
        argv = [str(a) for a in argv]
        if self.as_root:
            return ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--clear-groups", "--"] + argv
        return argv

    def spawn(self, argv, env=None, **kwargs):
        p = subprocess.Popen(self._argv(argv), env=env or self.env, cwd=self.base,
                             stdin=kwargs.pop("stdin", subprocess.DEVNULL),
                             stdout=kwargs.pop("stdout", subprocess.DEVNULL),
                             stderr=kwargs.pop("stderr", subprocess.DEVNULL), **kwargs)
        self.procs.append(p)
        return p

    def run(self, argv, check=True, timeout=30, env=None):
        return subprocess.run(self._argv(argv), env=env or self.env, cwd=self.base, check=check,
                              capture_output=True, text=True, timeout=scaled(timeout))

    def bin(self, name):
        return self._path("bin", name)

    def home(self, *parts):
        return self._path("home", *parts)

    # -- the compositor ----------------------------------------------------
    def swaymsg(self, *args):
        return self.run(["swaymsg"] + list(args)).stdout

    def outputs(self):
        try:
            return json.loads(self.swaymsg("-t", "get_outputs", "-r"))
        except (subprocess.CalledProcessError, ValueError):
            return None

    def windows(self):
        """Every window in sway's tree: dicts with app_id, pid, rect, floating..."""
        tree = json.loads(self.swaymsg("-t", "get_tree", "-r"))
        found = []

        def walk(node, floating=False):
            if node.get("pid"):
                node = dict(node)
                node["is_floating"] = floating
                found.append(node)
            for child in node.get("nodes", []):
                walk(child, floating)
            for child in node.get("floating_nodes", []):
                walk(child, True)
        walk(tree)
        return found

    def window(self, pid=None, app_id=None):
        for w in self.windows():
            if (pid is None or w.get("pid") == pid) and (app_id is None or w.get("app_id") == app_id):
                return w
        return None

    def pointer(self, *steps):
        """Plays vpointer steps (see tests/wayland/vpointer.c) on the output."""
        self.run([self.bin("vpointer"), WIDTH, HEIGHT] + [str(s) for s in steps], timeout=60)

    def drag(self, start, stop, steps=12, handed_over=None, hold=150):
        """A left-button drag from start to stop.

        A window that hands its drag to the compositor does so on its first
        motion event, and the compositor then follows the pointer from where
        it is at that moment. With handed_over (a function that is true once
        the program has handed the drag over) the pointer first moves one
        pixel towards stop, with the button held, and waits for it. The
        button is released hold milliseconds after the last motion. Returns
        the point the compositor starts from (start without handed_over).
        """
        if not handed_over:
            self.pointer("move", start[0], start[1], "wait", 100, "down", "wait", 100,
                         "glide", stop[0], stop[1], steps, "wait", hold, "up", "wait", 100)
            return start
        sign = lambda v: (v > 0) - (v < 0)
        nudged = (start[0] + sign(stop[0] - start[0]), start[1] + sign(stop[1] - start[1]))
        proc = self.spawn([self.bin("vpointer"), WIDTH, HEIGHT], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            def play(*steps):
                proc.stdin.write((" ".join(str(s) for s in steps) + "\n").encode())
                proc.stdin.flush()
                if proc.stdout.readline().strip() != b"ok":
                    raise AssertionError("vpointer failed at: %r" % (steps,))
            play("move", start[0], start[1], "wait", 100, "down", "wait", 100, "move", nudged[0], nudged[1])
            wait_for(handed_over, 10, 0.05, "the program to hand the drag to the compositor")
            time.sleep(0.2)
            play("glide", stop[0], stop[1], steps, "wait", hold, "up", "wait", 100)
        finally:
            proc.stdin.close()
            proc.wait(scaled(10))
            proc.stdout.close()
        return nudged
