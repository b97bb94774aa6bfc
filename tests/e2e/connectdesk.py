"""Driving the connect window of the tray program as a user would, with the
runner simulator standing in for the robot runner and the agent.

The simulator runs in demo mode on an accounts file written into the test's
HOME; every start, line read and exit lands in its journal, which together with
the files under HOME (credentials.yaml, the lock markers) is the evidence the
tests read. Widgets are reached through the accessibility bus and clicked with
xdotool at the place the bus reports, so the program sees real input."""
import base64
import json
import os
import subprocess
import time

from harness import TOOLS_DIR, Desktop, device, scaled, wait_for
from traydesk import Accessibility, isolate_guard

SERVICE_DOMAIN = os.environ.get("HALVIK_SERVICE_DOMAIN", "halvik.app")

# Accounts of the simulator's workspace server. Passwords of exactly seven
# characters: the shortest the sign-in form accepts.
ACCOUNTS = {
    "workspaces": [
        {"address": "acme." + SERVICE_DOMAIN, "name": "acme",
         "users": [{"identity": "demo@acme.example", "password": "secret7"}],
         "robots": [{"id": "rb-1", "name": "Invoice Processor"}, {"id": "rb-2", "name": "HR Onboarding"},
                    {"id": "rb-3", "name": "Report Mailer"}]},
        {"address": "globex." + SERVICE_DOMAIN, "name": "globex",
         "users": [{"identity": "ops@globex.example", "password": "globex7"}],
         "robots": [{"id": "gx-1", "name": "Order Sync"}, {"id": "gx-2", "name": "Ledger Check"}]},
        {"address": "initech." + SERVICE_DOMAIN, "name": "initech",
         "users": [{"identity": "it@initech.example", "password": "tps-rep"}],
         "robots": [{"id": "in-1", "name": "TPS Reports"}]},
    ]
}
USERS = {ws["name"]: (ws["address"], ws["users"][0]["identity"], ws["users"][0]["password"])
         for ws in ACCOUNTS["workspaces"]}
ROBOT_NAMES = {r["id"]: r["name"] for ws in ACCOUNTS["workspaces"] for r in ws["robots"]}


def prepare(desk, rate=20, delay_ms=100, with_runner=True):
    """Environment for the tray program on this desktop: the simulator first on
    PATH (or absent from it), its accounts file, journal, pace and log rate."""
    isolate_guard(desk)
    path = [p for p in desk.env.get("PATH", "").split(os.pathsep) if p and os.path.abspath(p) != TOOLS_DIR]
    if with_runner:
        path.insert(0, TOOLS_DIR)
    desk.env["PATH"] = os.pathsep.join(path)
    accounts = os.path.join(desk.home, "accounts.json")
    with open(accounts, "w") as f:
        json.dump(ACCOUNTS, f)
    desk.env["HALVIK_SIM_ACCOUNTS"] = accounts
    desk.env["HALVIK_SIM_JOURNAL"] = os.path.join(desk.home, "journal.jsonl")
    desk.env["HALVIK_SIM_DELAY_MS"] = str(delay_ms)
    desk.env["HALVIK_SIM_RATE"] = str(rate)


def open_desktop():
    """The desktop a module of connect-window tests shares: Xvfb with a tray
    host and the accessibility bus, prepared for the simulator. Returns the
    desktop and a driver of the connect window; end it with __exit__."""
    desk = Desktop(tray=True, accessibility=True)
    desk.__enter__()
    prepare(desk)
    return desk, Window(desk)


# -- files on disk -----------------------------------------------------------
def data_dir(desk):
    return os.path.join(desk.home, "AppData", "Local", "Halvik")


def credentials_path(desk):
    return os.path.join(data_dir(desk), "credentials.yaml")


def lock_path(desk, robot_id):
    return os.path.join(data_dir(desk), "tray", "robots", robot_id + ".lock")


def write_credentials(desk, entries):
    """entries: (workspace name, remembered robot ids), in file order."""
    lines = ["credentials:"]
    for name, robots in entries:
        address, identity, password = USERS[name]
        lines += ["  %s:" % address, "    identity: %s" % identity,
                  "    password: %s" % base64.b64encode(password.encode()).decode(),
                  "    connected_at: 2024-06-14T09:00:00.000Z"]
        lines += ["    robots:"] + ["      - %s" % r for r in robots] if robots else ["    robots: []"]
        lines += ["    vaults: {}"]
    os.makedirs(data_dir(desk), exist_ok=True)
    with open(credentials_path(desk), "w") as f:
        f.write("\n".join(lines) + "\n")


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def credentials(desk):
    """The credentials file as a dict (address -> entry), read with a tiny
    reader for the block style both the runner and the tray write."""
    text = read_bytes(credentials_path(desk))
    if text is None:
        return {}
    try:
        import yaml  # Debian's python3-yaml, when present
        doc = yaml.safe_load(text) or {}
        return doc.get("credentials") or {}
    except ImportError:
        pass
    out, entry, key = {}, None, None
    for raw in text.decode().splitlines():
        if not raw.strip() or raw.strip() == "credentials:":
            continue
        indent = len(raw) - len(raw.lstrip())
        line = raw.strip()
        if indent == 2 and line.endswith(":"):
            entry = out.setdefault(line[:-1], {})
        elif indent == 4 and entry is not None:
            key, _, value = line.partition(":")
            value = value.strip()
            entry[key] = [] if value in ("", "[]") and key == "robots" else value
        elif line.startswith("- ") and entry is not None and key == "robots":
            entry["robots"].append(line[2:].strip())
    return out


def remembered(desk, name):
    entry = credentials(desk).get(USERS[name][0])
    return None if entry is None else list(entry.get("robots") or [])


# -- the simulator's journal -------------------------------------------------
class Journal:
    def __init__(self, desk):
        self.path = desk.env["HALVIK_SIM_JOURNAL"]

    def records(self):
        out = []
        try:
            with open(self.path) as f:
                for line in f:
                    if line.endswith("\n"):
                        out.append(json.loads(line))
        except FileNotFoundError:
            pass
        return out

    def starts(self, program=None, since=0):
        """Start records (dicts with "program", "pid", "args"), oldest first;
        `since`: skip the first `since` records of the journal."""
        return [r for r in self.records()[since:]
                if r["event"] == "start" and (program is None or r["program"] == program)]

    def stdin(self, pid):
        return [r["line"] for r in self.records() if r["event"] == "stdin" and r["pid"] == pid]

    def mark(self):
        return len(self.records())

    def runners(self, since=0):
        return self.starts("halvik-pavrel", since)

    def agents(self, since=0):
        return self.starts("halvik-agent", since)

    def robot_runners(self, robot_id, since=0):
        """Runners that were answered `robot_id` at their robot choice."""
        return [r for r in self.runners(since) if robot_id in self.stdin(r["pid"])[1:2]]


def alive(pid):
    """True while the process exists and has not ended (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        return state not in ("Z", "X")
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def children(pid):
    """Ids of the processes whose parent is `pid`."""
    out = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        out.append(int(name))
            except (OSError, IndexError, ValueError):
                pass
    return out


_scenarios = [0]


def use_scenario(desk, scenario):
    """Runners started from now on play `scenario` and write a journal of
    their own; returns the number of this scenario (1, 2, ...)."""
    _scenarios[0] += 1
    path = os.path.join(desk.home, "scenario-%d.txt" % _scenarios[0])
    with open(path, "w") as f:
        f.write(scenario)
    desk.env["HALVIK_SIM_SCENARIO"] = path
    desk.env["HALVIK_SIM_JOURNAL"] = os.path.join(desk.home, "journal-%d.jsonl" % _scenarios[0])
    return _scenarios[0]


def runner_args(name, *extra):
    address, identity, _ = USERS[name]
    return ["connect", "-i", identity, "-w", address, "--stdin", "--remember"] + list(extra)


def agent_args(name):
    address, identity, _ = USERS[name]
    return ["connect", "-i", identity, "-w", address, "--stdin"]


# -- the screen --------------------------------------------------------------
def pixels(desk, x, y, w, h):
    """RGB triples of a rectangle of the screen, row by row."""
    raw = subprocess.run(["import", "-silent", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                          "-depth", "8", "rgb:-"], env=desk.env, capture_output=True, check=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]


def text_colours(desk, rect):
    """(white, grey) pixel counts of a tree row: glyph cores of a white name
    and of a grey (#8e9297) one."""
    x, y, w, h = rect
    white = grey = 0
    for r, g, b in pixels(desk, x, y, w, h):
        if r >= 250 and g >= 250 and b >= 250:
            white += 1
        elif abs(r - 0x8e) <= 6 and abs(g - 0x92) <= 6 and abs(b - 0x97) <= 6:
            grey += 1
    return white, grey


def amber_pixels(desk, rect):
    """Pixels of a reconnecting robot's amber name (#faa61a) in a rectangle."""
    x, y, w, h = rect
    return sum(1 for r, g, b in pixels(desk, x, y, w, h)
               if abs(r - 0xfa) <= 8 and abs(g - 0xa6) <= 8 and abs(b - 0x1a) <= 8)


def badge_pixels(desk, rect):
    """Pixels of the unread badge's red (#ff5341) in a rectangle of the screen."""
    x, y, w, h = rect
    return sum(1 for r, g, b in pixels(desk, x, y, w, h)
               if abs(r - 0xff) <= 6 and abs(g - 0x53) <= 6 and abs(b - 0x41) <= 6)


# -- the window through the accessibility bus --------------------------------
class Window(Accessibility):
    """The accessibility view of one running tray program."""

    def __init__(self, desk):
        super().__init__(desk)
        self.desk = desk
        self.proc = None
        self.app = None

    def attach(self, proc):
        self.proc = proc
        self.app = self.application(proc.pid)
        return self

    def state(self, acc, name):
        try:
            return acc.getState().contains(getattr(self.pyatspi, "STATE_" + name))
        except Exception:
            return False

    def enabled(self, acc):
        return self.state(acc, "ENABLED") and self.state(acc, "SENSITIVE")

    def visible(self, root, role, name=None):
        """Showing descendants with this role (and name). Hidden subtrees are
        not entered: every session keeps four pages, most of them hidden."""
        self.pump()
        return self.find(root or self.app, role, name, showing_only=True, max_depth=30)

    def one(self, role, name=None, root=None, timeout=10, what=None):
        """The one showing widget of this role and name, waited for."""
        def find():
            found = self.visible(root, role, name)
            return found[0] if found else None
        return wait_for(find, timeout, interval=0.1, what=what or "%s %r" % (role, name))

    def gone(self, role, name=None, root=None, timeout=10):
        wait_for(lambda: not self.visible(root, role, name), timeout, interval=0.1,
                 what="%s %r to go" % (role, name))

    def text(self, acc):
        t = acc.queryText()
        return t.getText(0, t.characterCount)

    def set_text(self, acc, value):
        acc.queryEditableText().setTextContents(value)

    def extents(self, acc):
        """(x, y, width, height) in device pixels, as xdotool and screen
        captures take them."""
        e = acc.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return (device(e.x), device(e.y), device(e.width), device(e.height))

    def click(self, acc, button=1):
        x, y, w, h = self.extents(acc)
        self.desk.xdotool("mousemove", x + w // 2, y + h // 2, "click", button)

    def field(self, name):
        """A showing line edit of the sign-in form by its label."""
        role = "password text" if name == "Password" else "text"
        return self.one(role, name)

    # -- the robot tree
    def tree(self):
        trees = self.visible(None, "tree")
        return trees[0] if trees else None

    def cells(self):
        """The showing cells of the shown robot tree, top to bottom."""
        tree = self.tree()
        if tree is None:
            return []
        placed = []
        for c in self.visible(tree, "table cell"):
            try:  # a row may go while it is looked at
                placed.append((self.extents(c)[1], c))
            except Exception:
                pass
        placed.sort(key=lambda t: t[0])
        return [c for _, c in placed]

    def rows(self):
        return [c.name for c in self.cells()]

    def row(self, name, timeout=10):
        def find():
            for c in self.cells():
                if c.name == name:
                    return c
            return None
        return wait_for(find, timeout, interval=0.1, what="robot row %r" % name)

    def log_view(self, timeout=10):
        """The shown log view (the multi-line text of a logs page)."""
        def find():
            for t in self.visible(None, "text"):
                if self.state(t, "MULTI_LINE"):
                    return t
            return None
        return wait_for(find, timeout, interval=0.1, what="a log view")

    def log_lines(self, view):
        text = self.text(view)
        return text.split("\n") if text else []

    def selection(self, view):
        """(start, end) of the view's selection, or None."""
        t = view.queryText()
        if t.getNSelections() == 0:
            return None
        start, end = t.getSelection(0)
        return (start, end) if end > start else None

    def row_colours(self, name):
        return text_colours(self.desk, self.extents(self.row(name)))

    def row_amber(self, name):
        return amber_pixels(self.desk, self.extents(self.row(name))) > 5

    def row_badge(self, name):
        """Whether the row shows its unread badge (the count itself is drawn
        inside the row widget, which the accessibility bus does not reach)."""
        return badge_pixels(self.desk, self.extents(self.row(name))) > 20

    # -- menus
    def _popup(self):
        pid = self.proc.pid

        def accept(event):
            src = event.source
            return event.detail1 == 1 and src.getRoleName() == "popup menu" and src.get_process_id() == pid
        return accept

    def context_menu(self, acc):
        """Right-clicks the widget; returns its context menu once shown."""
        self.menu = self.wait_event(self._popup(), lambda: self.click(acc, 3))
        return self.menu

    def menu_item(self, menu, name):
        for i in range(menu.childCount):
            item = menu.getChildAtIndex(i)
            if item.name == name:
                return item
        raise AssertionError("no menu item %r in %r" % (name, self.items(menu)))

    def menu_states(self, menu):
        """{entry name: enabled} of a shown menu."""
        return {menu.getChildAtIndex(i).name: self.enabled(menu.getChildAtIndex(i))
                for i in range(menu.childCount) if menu.getChildAtIndex(i).name}

    def choose(self, acc, entry):
        """Chooses an entry of the widget's context menu with the mouse."""
        menu = self.context_menu(acc)
        item = self.menu_item(menu, entry)
        self.click(item)
        wait_for(lambda: not self.showing(menu), what="the menu to close")

    # -- the styled dialogs
    def dialog(self, title, timeout=10):
        """The shown message or confirmation dialog with this title (a label)."""
        def find():
            self.pump()
            for i in range(self.app.childCount):
                top = self.app.getChildAtIndex(i)
                if top is None or not self.showing(top) or top.name == "Halvik Connect":
                    continue
                if self.find(top, "label", title):
                    return top
            return None
        return wait_for(find, timeout, interval=0.1, what="the dialog %r" % title)

    def dialog_text(self, dialog):
        return [l.name for l in self.find(dialog, "label") if l.name]

    def answer(self, dialog, button):
        self.press(self.find(dialog, "push button", button)[0])
        wait_for(lambda: not self.showing(dialog), what="the dialog to close")

    def open_dialogs(self):
        self.pump()
        out = []
        for i in range(self.app.childCount):
            top = self.app.getChildAtIndex(i)
            if top is not None and self.showing(top) and top.name != "Halvik Connect" and \
                    self.find(top, "push button", "OK") + self.find(top, "push button", "Yes"):
                out.append(top)
        return out

    # -- workspaces
    def workspace_buttons(self):
        """The workspace buttons of the column, top to bottom: the named push
        buttons below "Add Workspace" in its column (selection markers have
        no name)."""
        add = self.one("push button", "Add Workspace")
        ax, ay, aw, ah = self.extents(add)
        out = []
        for b in self.visible(None, "push button"):
            try:  # a button of a workspace just taken out may be gone already
                x, y, w, h = self.extents(b)
                if b.name and b.name != add.name and ax <= x < ax + aw and y > ay:
                    out.append((y, b))
            except Exception:
                pass
        out.sort(key=lambda t: t[0])
        return [b for _, b in out]

    def workspace_badge(self, button):
        """(text, tool tip) of the unread badge on a workspace button, or None
        while it is hidden."""
        row = button.parent
        for i in range(row.childCount):
            child = row.getChildAtIndex(i)
            if child.getRoleName() == "label":
                return (child.name, child.description) if self.showing(child) else None
        return None

    def sign_in_state(self):
        button = self.one("push button", "Sign In", timeout=5)
        return self.enabled(button)

    def fill_sign_in(self, address, identity, password):
        """Types the three fields of the shown form and waits for Sign In to be enabled."""
        self.set_text(self.field("Workspace"), address)
        self.set_text(self.field("Username"), identity)
        self.set_text(self.field("Password"), password)
        wait_for(self.sign_in_state, what="Sign In to be enabled")


def wait_alive_none(pids, timeout=10):
    wait_for(lambda: not [p for p in pids if alive(p)], timeout, what="processes %s to end" % pids)


def settle(seconds=0.3):
    time.sleep(scaled(seconds))
