"""The tray program under a StatusNotifierItem host instead of an XEmbed tray
(what KDE Plasma, GNOME with the AppIndicator extension, XFCE and swaybar
offer): Xvfb, a session bus, status-notifier-watcher and the GTK host
gtk-sni-tray-standalone, no trayer. The tray check passes, the icon registers
with the watcher, its menu is exported over com.canonical.dbusmenu, and the
menu's entries and a left click (Activate) do what they do in any tray."""
import os
import unittest

from harness import Desktop, wait_for
from traydesk import (Accessibility, connect_window, connect_windows, exit_code, isolate_guard, start,
                      still_running)

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
DBUSMENU = "com.canonical.dbusmenu"


class Bus:
    """The desktop's session bus, called directly (the answers unpacked)."""

    def __init__(self, address):
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.conn = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def call(self, dest, path, iface, method, signature=None, args=None):
        params = GLib.Variant(signature, args) if signature else None
        reply = self.conn.call_sync(dest, path, iface, method, params, None, Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack() if reply is not None else None

    def prop(self, dest, path, iface, name):
        return self.call(dest, path, "org.freedesktop.DBus.Properties", "Get", "(ss)", (iface, name))[0]

    def has_owner(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         "(s)", (name,))[0]

    def pid_of(self, name):
        try:
            return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", "(s)", (name,))[0]
        except GLib.Error:
            return None


def answered(ask):
    """A predicate for wait_for() from a bus call: a service that is still
    setting up (its name taken, its objects not yet there) is no answer yet."""
    def predicate():
        try:
            return ask()
        except GLib.Error:
            return None
    return predicate


def menu_entries(node):
    """(label, [entries of its submenu]) of each child of a dbusmenu layout
    node, "-" for a separator; the mnemonic marks dropped."""
    out = []
    for child in node[2]:
        props = child[1]
        if props.get("type") == "separator":
            out.append(("-", []))
        else:
            out.append((props.get("label", "").replace("_", ""), menu_entries(child)))
    return out


def find_entry(node, label):
    """The id of the entry with this label, anywhere below the node."""
    for child in node[2]:
        if child[1].get("label", "").replace("_", "") == label:
            return child[0]
        found = find_entry(child, label)
        if found is not None:
            return found
    return None


class StatusNotifierTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # accessibility=True: a session bus of the desktop's own, and the
        # Close button reachable from outside.
        cls.desk = Desktop(accessibility=True)
        cls.desk.__enter__()
        try:
            isolate_guard(cls.desk)
            cls.bus = Bus(cls.desk.env["DBUS_SESSION_BUS_ADDRESS"])
            cls.desk.spawn(["status-notifier-watcher"])
            wait_for(lambda: cls.bus.has_owner(WATCHER), 15, what="the StatusNotifier watcher")
            cls.desk.spawn(["gtk-sni-tray-standalone"])
            # A watcher without a host counts as no tray.
            wait_for(answered(lambda: cls.bus.prop(WATCHER, WATCHER_PATH, WATCHER, "IsStatusNotifierHostRegistered")),
                     15, what="the tray host to register")
            cls.at = Accessibility(cls.desk)
        except BaseException:
            cls.desk.__exit__(None, None, None)
            raise
        cls.entry = os.path.join(cls.desk.home, ".config", "autostart", "halvik-tray.desktop")

    @classmethod
    def tearDownClass(cls):
        cls.desk.__exit__(None, None, None)

    def item_of(self, proc):
        """(service, object path) of the program's registered item."""
        def find():
            for entry in self.bus.prop(WATCHER, WATCHER_PATH, WATCHER, "RegisteredStatusNotifierItems"):
                service, _, path = entry.partition("/")
                if self.bus.pid_of(service) == proc.pid:
                    return service, "/" + path if path else "/StatusNotifierItem"
            return None
        return wait_for(answered(find), 15, what="the program's StatusNotifierItem")

    def window_shown(self, proc):
        return bool(connect_windows(self.desk, proc))

    def hide_window(self, proc):
        app = self.at.application(proc.pid)
        (close,) = self.at.find(app, "push button", "Close")
        self.at.press(close)
        wait_for(lambda: not self.window_shown(proc), what="the connect window to hide")

    def test_menu_entries_and_left_click(self):
        self.assertFalse(os.path.exists(self.entry))
        proc = start(self.desk)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        # The tray check passed: the window opens and no "no tray" message stops the program.
        connect_window(self.desk, proc)
        service, path = self.item_of(proc)
        menu_path = wait_for(answered(lambda: self.bus.prop(service, path, ITEM, "Menu")), what="the item's menu")

        def layout():
            return self.bus.call(service, menu_path, DBUSMENU, "GetLayout", "(iias)", (0, -1, []))[1]

        def click(label):
            entry = find_entry(layout(), label)
            self.assertIsNotNone(entry, "menu entry %r" % label)
            self.bus.call(service, menu_path, DBUSMENU, "Event", "(isvu)",
                          (entry, "clicked", GLib.Variant("i", 0), 0))

        self.assertEqual(menu_entries(layout()), [
            ("Settings", [("Auto-Start", []), ("Do not Auto-Start", []), ("High Contrast", []), ("Notifications", [])]), ("-", []),
            ("Get Logs", []),
            ("Open", []), ("Quit", [])])

        click("Auto-Start")
        wait_for(lambda: os.path.exists(self.entry), what="the autostart entry")
        with open(self.entry) as f:
            self.assertIn('Exec="%s" --auto-start' % os.path.realpath(self.desk.bin("halvik-tray")),
                          f.read().splitlines())

        # Notifications off, kept in the settings file for the next start.
        settings = os.path.join(self.desk.home, "AppData", "Local", "Halvik", "tray.ini")

        def notifications_setting():
            if not os.path.exists(settings):
                return None
            with open(settings) as f:
                return [line for line in f.read().splitlines() if line.startswith("notifications=")]

        click("Notifications")
        wait_for(lambda: notifications_setting() == ["notifications=false"], what="notifications off in tray.ini")

        self.hide_window(proc)
        click("Open")
        wait_for(lambda: self.window_shown(proc), what="the window after Open")

        # A left click on the icon, as the host reports it.
        self.hide_window(proc)
        self.bus.call(service, path, ITEM, "Activate", "(ii)", (0, 0))
        wait_for(lambda: self.window_shown(proc), what="the window after Activate")

        click("Quit")
        self.assertEqual(exit_code(proc), 0)

    def test_started_at_logon_before_the_host(self):
        """At logon the program may start before the panel: with --auto-start
        it waits for a host to come up, then registers with it (Qt's own
        check, asked too early, would never see a host that came later)."""
        hosts = [p for p in self.desk.procs if p.args[0] == "gtk-sni-tray-standalone" and p.poll() is None]
        for p in hosts:
            p.terminate()
            p.wait()
        wait_for(answered(lambda: not self.bus.prop(WATCHER, WATCHER_PATH, WATCHER, "IsStatusNotifierHostRegistered")),
                 15, what="the host to leave")
        proc = start(self.desk, "--auto-start")
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        # Waiting: no "no tray" message, no window yet, still running.
        self.assertTrue(still_running(proc, 3.0))
        self.assertEqual(connect_windows(self.desk, proc), [])

        self.desk.spawn(["gtk-sni-tray-standalone"])
        connect_window(self.desk, proc, timeout=20)
        service, path = self.item_of(proc)
        menu_path = wait_for(answered(lambda: self.bus.prop(service, path, ITEM, "Menu")), what="the item's menu")
        layout = self.bus.call(service, menu_path, DBUSMENU, "GetLayout", "(iias)", (0, -1, []))[1]
        self.bus.call(service, menu_path, DBUSMENU, "Event", "(isvu)",
                      (find_entry(layout, "Quit"), "clicked", GLib.Variant("i", 0), 0))
        self.assertEqual(exit_code(proc), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
