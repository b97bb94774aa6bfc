"""Driving the tray program on a harness Desktop: starting copies, finding
their tray icon and connect window, and reading the tray menu through the
accessibility bus."""
import os
import subprocess
import time
import warnings

from harness import scaled, wait_for

PROGRAM = "halvik-tray"
WINDOW_TITLE = "Halvik Connect"


def isolate_guard(desk):
    """The single-instance guard names its system objects after files in the
    temporary folder: a private one keeps these copies apart from any other
    copy of the program running on this machine."""
    tmp = os.path.join(desk.home, "tmp")
    os.makedirs(tmp, exist_ok=True)
    desk.env["TMPDIR"] = tmp


_started = [0]


def start(desk, *args):
    """Starts a copy of the tray program; its output goes to a file in HOME."""
    _started[0] += 1
    log = open(os.path.join(desk.home, "%s-%d.log" % (PROGRAM, _started[0])), "w")
    proc = desk.spawn([desk.bin(PROGRAM)] + list(args), stdout=log, stderr=subprocess.STDOUT)
    log.close()
    return proc


def _search(desk, *args):
    r = subprocess.run(["xdotool", "search"] + [str(a) for a in args], env=desk.env,
                       capture_output=True, text=True)
    return r.stdout.split()


def geometry(desk, wid):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(wid)], env=desk.env,
                         capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return tuple(int(values.get(k, -1)) for k in ("X", "Y", "WIDTH", "HEIGHT"))


# The tray host's panel along the top edge of the screen (trayer, started by
# the harness), in device pixels whatever the programs' scale.
PANEL_WIDTH = 200
PANEL_HEIGHT = 24


def tray_icon(desk, proc, timeout=15):
    """Geometry (x, y, width, height) of the program's icon, embedded in the
    tray host's panel: the program's one visible window inside the panel.
    Its size is the host's and Qt's business (22 x 22, or 44 x 22 at scale
    2), so only its place is checked."""
    def find():
        for wid in _search(desk, "--onlyvisible", "--pid", proc.pid):
            x, y, w, h = geometry(desk, wid)
            if 0 < w <= PANEL_WIDTH and 0 < h and 0 <= y and y + h <= PANEL_HEIGHT:
                return (x, y, w, h)
        return None
    return wait_for(find, timeout, what="the tray icon of %d" % proc.pid)


def connect_windows(desk, proc, visible=True):
    args = (["--onlyvisible"] if visible else []) + ["--all", "--pid", proc.pid, "--name", "^%s$" % WINDOW_TITLE]
    return _search(desk, *args)


def connect_window(desk, proc, timeout=15):
    return wait_for(lambda: (connect_windows(desk, proc) or [None])[0], timeout,
                    what="the connect window of %d" % proc.pid)


_last_click = [0.0]
# Clicks on the icon closer together than the double-click interval (400 ms by
# default) would make a double click.
CLICK_GAP = 0.5


def click_icon(desk, icon, button, repeat=1):
    """Clicks the icon `repeat` times in a row (2: a double click), but never
    so soon after the previous click that the two would make a double click."""
    wait = _last_click[0] + CLICK_GAP - time.monotonic()
    if wait > 0:
        time.sleep(wait)
    x, y, w, h = icon
    desk.xdotool("mousemove", x + w // 2, y + h // 2, "click", "--repeat", repeat, "--delay", 80, button)
    _last_click[0] = time.monotonic()


def exit_code(proc, timeout=10):
    """The process's exit code; a process that does not end in time is
    killed, so that it cannot hold the single-instance guard for the tests
    that follow, and the test fails."""
    try:
        return proc.wait(scaled(timeout))
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise AssertionError("%s did not end within %ss" % (proc.args[0], timeout))


def still_running(proc, seconds=1.0):
    """True when the process is alive now and after `seconds`."""
    if proc.poll() is not None:
        return False
    time.sleep(seconds)
    return proc.poll() is None


class Accessibility:
    """The desktop's accessibility bus. pyatspi binds to one bus per
    process, so a test file uses one Desktop with accessibility."""

    def __init__(self, desk):
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            os.environ[key] = desk.env[key]
        # pyatspi's own use of deprecated GObject calls is not ours to fix.
        warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")
        warnings.filterwarnings("ignore", category=ImportWarning)
        import pyatspi
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.GLib = GLib
        self.events = []
        self.menu = None
        pyatspi.Registry.registerEventListener(self._on_event, "object:state-changed:showing")

    def pump(self):
        ctx = self.GLib.MainContext.default()
        while ctx.iteration(False):
            pass

    def _on_event(self, event):
        self.events.append(event)

    def wait_event(self, accept, action, timeout=10):
        """Runs `action`, then waits for a "showing" change whose event
        `accept` takes; returns the event's source.

        The listener stays registered for the whole run: the program only
        sends the events that someone listens to, and registering anew for
        each wait could miss an event sent right after."""
        self.pump()
        self.events = []
        action()
        deadline = time.monotonic() + scaled(timeout)
        while time.monotonic() < deadline:
            self.pump()
            while self.events:
                event = self.events.pop(0)
                try:
                    if accept(event):
                        return event.source
                except Exception:  # a source that went away meanwhile
                    pass
            time.sleep(0.02)
        raise AssertionError("timed out waiting for a menu to show")

    def application(self, pid, timeout=15):
        def find():
            self.pump()
            desktop = self.pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == pid:
                        return app
                except Exception:
                    pass
            return None
        return wait_for(find, timeout, interval=0.2, what="application %d on the accessibility bus" % pid)

    def find(self, root, role, name=None, showing_only=False, max_depth=25):
        """Every descendant of `root` with this role (and name); with
        showing_only, hidden subtrees are not entered."""
        out = []

        def walk(acc, depth):
            if acc is None or depth > max_depth:
                return
            try:
                if showing_only and depth and not self.showing(acc):
                    return
                if acc.getRoleName() == role and (name is None or acc.name == name):
                    out.append(acc)
                for i in range(acc.childCount):
                    walk(acc.getChildAtIndex(i), depth + 1)
            except Exception:
                pass
        walk(root, 0)
        return out

    def checked(self, acc):
        return acc.getState().contains(self.pyatspi.STATE_CHECKED)

    def press(self, acc):
        acc.queryAction().doAction(0)

    def _popup_shown(self, pid, predicate=lambda menu: True):
        def accept(event):
            src = event.source
            return (event.detail1 == 1 and src.getRoleName() == "popup menu" and src.get_process_id() == pid
                    and predicate(src))
        return accept

    def open_tray_menu(self, desk, proc, icon):
        """Right-clicks the tray icon; returns the context menu once shown."""
        self.menu = self.wait_event(self._popup_shown(proc.pid), lambda: click_icon(desk, icon, 3))
        return self.menu

    def showing(self, acc):
        try:
            return acc.getState().contains(self.pyatspi.STATE_SHOWING)
        except Exception:
            return False

    def close_menus(self, desk, levels=1):
        """Escape out of the open context menu (and `levels` - 1 submenus) and
        wait until it is gone, so that the next click or key does not meet it."""
        desk.xdotool("key", *(["Escape"] * levels))
        wait_for(lambda: not self.showing(self.menu), what="the tray menu to close")

    def open_settings(self, desk, proc):
        """With the context menu open: keyboard into the Settings submenu."""
        def is_settings(menu):
            # Known by its first entries; further settings follow them.
            names = [menu.getChildAtIndex(i).name for i in range(menu.childCount)]
            return names[:2] == ["Auto-Start", "Do not Auto-Start"]
        return self.wait_event(self._popup_shown(proc.pid, is_settings), lambda: desk.xdotool("key", "Down", "Right"))

    @staticmethod
    def items(menu):
        """(role, name) of each entry of a menu, top to bottom."""
        out = []
        for i in range(menu.childCount):
            item = menu.getChildAtIndex(i)
            out.append((item.getRoleName(), item.name))
        return out
