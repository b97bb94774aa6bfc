"""The connect window with the keyboard alone, as a user without a mouse and a
screen-reader user meet it: every key goes in with xdotool, and the
accessibility bus (what a screen reader reads) is the evidence. Signing in,
a robot connected from its row's keyboard menu, its log read by caret,
search, disconnecting, lock, adding and removing a workspace, Sign Out; the
Tab order; names of every stop; and no password character on the bus.

One start of the program for the whole file: its tests run in order and
build on each other."""
import os
import time
import unittest

import traydesk
from harness import Desktop, scaled, wait_for
from traydesk import connect_window, start
import connectdesk as cd
from connectdesk import USERS

desk = None
win = None
proc = None

ROBOTS = ["Invoice Processor", "HR Onboarding", "Report Mailer"]


def setUpModule():
    global desk, win, proc
    # A window manager: without one the window never gets keyboard focus.
    desk = Desktop(tray=True, wm=True, accessibility=True)
    desk.__enter__()
    try:
        cd.prepare(desk)
        win = cd.Window(desk)
        # Every event of the program, to look for typed characters in.
        win.bus_events = []
        win.pyatspi.Registry.registerEventListener(lambda e: win.bus_events.append(record(e)), "object")
        proc = start(desk)
        connect_window(desk, proc)
        win.attach(proc)
    except BaseException:
        desk.__exit__(None, None, None)
        raise


def tearDownModule():
    if proc is not None and proc.poll() is None:
        proc.kill()
        proc.wait()
    desk.__exit__(None, None, None)


def record(event):
    """(type, role of the source, any_data as text) of a bus event, read at once:
    its source may be gone later."""
    try:
        role = event.source.getRoleName()
    except Exception:
        role = ""
    data = event.any_data
    if role == "notification" and event.type.startswith("object:state-changed:showing") and event.detail1:
        # What a screen reader says of an announcement is its name.
        try:
            data = event.source.name
        except Exception:
            data = ""
    return (event.type, role, data if isinstance(data, str) else "")


def announced(text, timeout=10):
    """Waits for an announcement (a notification shown) with this text."""
    def check():
        win.pump()
        return any(e[1] == "notification" and e[2] == text for e in win.bus_events)
    wait_for(check, timeout, interval=0.1, what="the announcement %r" % text)


def key(*keys):
    desk.xdotool("key", "--delay", "60", *keys)


def typed(text):
    desk.xdotool("type", "--delay", "40", text)


def focused():
    """The showing widget that has keyboard focus (role, name, accessible)."""
    win.pump()
    found = []

    def walk(acc, depth):
        if acc is None or depth > 30 or found:
            return
        try:
            if depth and not win.showing(acc):
                return
            role = acc.getRoleName()
            if role in ("tree", "tree table"):
                # A tree's current cell reads as focused whether or not the
                # tree has the keyboard: the tree's own state says.
                if win.state(acc, "FOCUSED"):
                    cells = [c for c in win.find(acc, "table cell", showing_only=True) if win.state(c, "FOCUSED")]
                    found.append(cells[0] if cells else acc)
                return
            if win.state(acc, "FOCUSED") and role not in ("dialog", "frame", "window"):
                found.append(acc)
                return
            for i in range(acc.childCount):
                walk(acc.getChildAtIndex(i), depth + 1)
        except Exception:
            pass
    walk(win.app, 0)
    return found[0] if found else None


def matches(f, role, name):
    """Whether the focused accessible is this one. The tree's focus shows on
    its current row: role "tree" matches a focused cell of the robot tree,
    named by the row's name."""
    if f is None:
        return False
    if role == "tree" and f.getRoleName() == "table cell":
        return name is None or f.name == name
    return f.getRoleName() == role and (name is None or f.name == name)


def focus_is(role, name=None, timeout=10):
    def check():
        f = focused()
        return f if matches(f, role, name) else None
    try:
        return wait_for(check, timeout, interval=0.1, what="focus on %s %r" % (role, name))
    except AssertionError:
        f = focused()
        raise AssertionError("focus on %s %r, not on %s %r" % (
            role, name, f.getRoleName() if f else None, f.name if f else None))


def tab_until(role, name=None, back=False, limit=30):
    for _ in range(limit):
        f = focused()
        if matches(f, role, name):
            return f
        key("shift+Tab" if back else "Tab")
        time.sleep(scaled(0.1))
    raise AssertionError("Tab never reached %s %r" % (role, name))


def keyboard_menu(keys=("Menu",)):
    """Opens the focused widget's context menu with the keys; returns it."""
    return win.wait_event(win._popup(), lambda: key(*keys))


def choose_by_keyboard(menu, entry):
    """Walks the open menu with Down until `entry` is the active one, then Return."""
    for _ in range(2 * menu.childCount + 1):
        key("Down")
        time.sleep(scaled(0.1))
        for i in range(menu.childCount):
            item = menu.getChildAtIndex(i)
            if item.name == entry and (win.state(item, "FOCUSED") or win.state(item, "SELECTED")):
                key("Return")
                wait_for(lambda: not win.showing(menu), what="the menu to close")
                return
    raise AssertionError("menu entry %r never became active in %s" % (entry, win.items(menu)))


def cell_description(name):
    return win.row(name).description


class KeyboardOnly(unittest.TestCase):

    def test_01_window_opens_with_focus_in_the_form(self):
        focus_is("text", "Workspace", timeout=15)

    def test_02_tab_order_follows_the_layout(self):
        # From the first field once round: every stop named, none twice, in
        # the order the window lays them out.
        order = []
        first = focus_is("text", "Workspace")
        for _ in range(40):
            key("Tab")
            time.sleep(scaled(0.15))
            f = focused()
            self.assertIsNotNone(f, "a Tab stop without focus on the bus after %s" % order)
            stop = (f.getRoleName(), f.name)
            if stop == (first.getRoleName(), first.name):
                break
            order.append(stop)
        self.assertEqual(order, [
            ("text", "Username"),
            ("password text", "Password"),
            ("push button", "Minimize"),
            ("push button", "Maximize"),
            ("push button", "Close"),
            ("push button", "Add Workspace"),
            ("push button", "New workspace"),
        ])
        for role, name in order:
            self.assertTrue(name, "an unnamed %s among the Tab stops" % role)

    def test_03_no_password_character_reaches_the_bus(self):
        address, identity, password = USERS["acme"]
        focus_is("text", "Workspace")
        typed("acme")
        key("Tab")
        focus_is("text", "Username")
        typed(identity)
        key("Tab")
        focus_is("password text", "Password")
        win.pump()
        win.bus_events = []
        typed(password)
        # Select all and delete (a reader then says what was removed), and again.
        key("ctrl+a", "BackSpace")
        typed(password)
        time.sleep(scaled(0.5))
        win.pump()
        text_events = [e for e in win.bus_events if e[0].startswith("object:text-changed")]
        self.assertTrue(text_events, "typing sent no text events at all")
        leaks = [e for e in win.bus_events
                 if any(c in e[2] for c in password) and (e[1] == "password text" or password[:3] in e[2])]
        self.assertEqual(leaks, [], "events carrying typed characters")
        # Typing is still heard, as mask characters.
        inserts = [e for e in text_events if e[0] == "object:text-changed:insert" and e[1] == "password text"]
        self.assertTrue(inserts and all(e[2] and not set(e[2]) & set(password) for e in inserts), inserts)

    def test_04_sign_in_puts_focus_on_the_first_robot(self):
        win.bus_events = []
        key("Return")
        wait_for(lambda: win.rows() == ["ROBOTS"] + ROBOTS, 15, interval=0.2, what="the robot rows")
        focus_is("tree", "Invoice Processor")
        # Leaf rows are not read as expanded; each says its state.
        row = win.row("Invoice Processor")
        self.assertFalse(win.state(row, "EXPANDED"))
        wait_for(lambda: cell_description("Invoice Processor") == "offline", what="the row's state")
        # The row's reported place is where it is drawn: its grey name is there.
        self.assertGreater(win.row_colours("Invoice Processor")[1], 0, "the row is not drawn where it says")
        announced("Signed in to acme")
        buttons = win.workspace_buttons()
        self.assertEqual([b.name for b in buttons], ["acme"])
        self.assertTrue(win.state(buttons[0], "CHECKED"))

    def test_05_connect_from_the_rows_keyboard_menu(self):
        menu = keyboard_menu(("Menu",))
        # The menu is part of the window's tree while it is open.
        self.assertTrue(win.find(win.app, "popup menu"), "the open menu is not in the window's tree")
        self.assertEqual([n for n, _ in win.menu_states(menu).items()][:2], ["Connect", "Logs"])
        choose_by_keyboard(menu, "Connect")
        view = focus_is("text")
        self.assertTrue(win.state(view, "MULTI_LINE"))
        self.assertTrue(view.name.startswith("Log of Invoice Processor"), view.name)
        wait_for(lambda: cell_description("Invoice Processor") == "connected", 15, what="connected")
        announced("Invoice Processor connected")

    def test_06_log_by_caret_and_search(self):
        view = focus_is("text")
        wait_for(lambda: len(win.log_lines(view)) >= 3, 15, interval=0.2, what="log lines")
        key("ctrl+Home")
        wait_for(lambda: view.queryText().caretOffset == 0, what="the caret at the start")
        key("Down", "Down")
        text = view.queryText()
        wait_for(lambda: text.caretOffset > 0, what="the caret to move down")
        line = text.getTextAtOffset(text.caretOffset, win.pyatspi.TEXT_BOUNDARY_LINE_START)[0]
        self.assertEqual(line.rstrip("\n"), win.log_lines(view)[2])
        word = next(w for w in win.log_lines(view)[-1].split() if len(w) >= 4 and w.isalpha())
        key("Tab")
        focus_is("text", "Search")
        typed(word)
        key("Return")
        wait_for(lambda: win.selection(view) is not None, what="the search hit to be selected")
        start, end = win.selection(view)
        self.assertEqual(win.text(view)[start:end].lower(), word.lower())
        self.assertEqual(text.caretOffset, end)

    def test_07_disconnect_and_lock(self):
        tab_until("tree", back=True)
        menu = keyboard_menu(("shift+F10",))
        choose_by_keyboard(menu, "Disconnect")
        wait_for(lambda: cell_description("Invoice Processor") == "offline", 15, what="offline again")
        menu = keyboard_menu(("Menu",))
        choose_by_keyboard(menu, "Lock")
        wait_for(lambda: os.path.exists(cd.lock_path(desk, "rb-1")), what="the lock marker")
        wait_for(lambda: cell_description("Invoice Processor") == "offline, locked", what="the locked state")

    def test_08_add_and_remove_a_workspace(self):
        tab_until("push button", "Add Workspace", back=True)
        win.bus_events = []
        key("space")
        focus_is("text", "Workspace")
        announced("Workspace added")
        wait_for(lambda: [b.name for b in win.workspace_buttons()] == ["acme", "New workspace"],
                 what="the new workspace's button")
        tab_until("push button", "New workspace", back=True)
        menu = keyboard_menu(("Menu",))
        choose_by_keyboard(menu, "Remove")
        dialog = win.dialog("Remove Workspace")
        self.assertEqual(dialog.name, "Remove Workspace")
        # Escape answers the dialog; the window stays.
        key("Escape")
        wait_for(lambda: not win.showing(dialog), what="the dialog to close")
        self.assertTrue(traydesk.connect_windows(desk, proc), "Escape in the dialog hid the window")
        menu = keyboard_menu(("Menu",))
        choose_by_keyboard(menu, "Remove")
        dialog = win.dialog("Remove Workspace")
        win.bus_events = []
        key("Return")
        announced("Workspace removed")
        wait_for(lambda: [b.name for b in win.workspace_buttons()] == ["acme"], what="the row to go")
        focus_is("push button", "acme")

    def test_09_sign_out(self):
        focus_is("push button", "acme")
        menu = keyboard_menu(("shift+F10",))
        choose_by_keyboard(menu, "Sign Out")
        win.one("push button", "Sign In", timeout=15)
        focus_is("push button", "acme")
        self.assertTrue(traydesk.connect_windows(desk, proc))

    def test_10_shown_again_with_focus_in_its_first_place(self):
        # Escape with nothing open hides the window; shown again from the
        # tray (its icon is not reachable by keyboard on this panel), the
        # keyboard is in the form's first field, not on the workspace button
        # it was on.
        key("Escape")
        wait_for(lambda: not traydesk.connect_windows(desk, proc), what="the window to hide")
        traydesk.click_icon(desk, traydesk.tray_icon(desk, proc), 1)
        connect_window(desk, proc)
        focus_is("text", "Workspace")

    def test_11_maximize_leaves_the_keyboard_in_the_window(self):
        # Maximizing maps the frameless window anew, and the button loses
        # the keyboard: it goes to the page's first field, not nowhere.
        tab_until("push button", "Maximize")
        key("space")
        focus_is("text", "Workspace")
        tab_until("push button", "Maximize")
        key("space")
        focus_is("text", "Workspace")


if __name__ == "__main__":
    unittest.main(verbosity=2)
