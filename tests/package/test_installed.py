"""The installed Debian package, as a user meets it: the application menu
entry's Exec line and the start-at-logon command (--auto-start) start the
installed halvik-tray on a desktop with a tray, and Quit from the tray menu
ends it. Run by scripts/run-tests.sh after installing the package; the
harness's HALVIK_BIN_DIR points at the installed programs (/usr/bin)."""
import os
import shlex
import unittest

from harness import BIN_DIR, Desktop
from traydesk import Accessibility, connect_window, exit_code, isolate_guard, tray_icon

PREFIX = os.path.dirname(BIN_DIR.rstrip("/")) or "/usr"
ENTRY = os.path.join(PREFIX, "share", "applications", "app.halvik.tray.desktop")


def exec_line(path):
    with open(path) as f:
        for line in f:
            if line.startswith("Exec="):
                return shlex.split(line[len("Exec="):].strip())
    raise AssertionError("no Exec line in " + path)


class InstalledTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop(tray=True, accessibility=True)
        cls.desk.__enter__()
        isolate_guard(cls.desk)
        cls.at = Accessibility(cls.desk)

    @classmethod
    def tearDownClass(cls):
        cls.desk.__exit__(None, None, None)

    def start_and_quit(self, argv):
        proc = self.desk.spawn(argv)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        icon = tray_icon(self.desk, proc)
        connect_window(self.desk, proc)
        self.at.open_tray_menu(self.desk, proc, icon)
        self.desk.xdotool("key", "q")
        self.assertEqual(exit_code(proc), 0)

    def test_menu_entry_exec_line(self):
        argv = exec_line(ENTRY)
        self.assertEqual(argv, ["halvik-tray"])
        # The menu runs the command through PATH, where the package put it.
        self.desk.env["PATH"] = BIN_DIR + os.pathsep + self.desk.env.get("PATH", "")
        self.start_and_quit(argv)

    def test_auto_start(self):
        self.start_and_quit([os.path.join(BIN_DIR, "halvik-tray"), "--auto-start"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
