"""One copy of the tray program per user and profile: a second start hands
its request to the running copy (bring up its window) and ends with 0; copies
started together leave exactly one, the others end within 2 s; a copy killed
by force does not block the next start; another user's copy runs beside."""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

from harness import Desktop, scaled, wait_for
from traydesk import PROGRAM, connect_window, connect_windows, exit_code, start, still_running, tray_icon

# A user of its own for the side-by-side test: no entry in the password
# database is needed, only a home and a runtime folder it owns.
OTHER_UID = 54322


class InstanceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop(tray=True, wm=True)
        cls.desk.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.desk.__exit__(None, None, None)

    def end(self, proc):
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(exit_code(proc), 0)

    def launch(self, *args):
        proc = start(self.desk, *args)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        return proc

    def active_window(self):
        return self.desk.xdotool("getactivewindow").strip()

    def test_second_start_brings_up_the_window(self):
        first = self.launch()
        tray_icon(self.desk, first)
        cases = [
            ("hidden by Escape", lambda wid: self.desk.xdotool("windowactivate", "--sync", wid, "key", "Escape")),
            ("minimised", lambda wid: self.desk.xdotool("windowminimize", "--sync", wid)),
        ]
        for how, put_away in cases:
            with self.subTest(how):
                put_away(connect_window(self.desk, first))
                wait_for(lambda: not connect_windows(self.desk, first), what="the window to go (%s)" % how)
                # Started at logon while a copy runs: it only ends.
                logon = start(self.desk, "--auto-start")
                self.assertEqual(exit_code(logon, 2), 0)
                time.sleep(0.5)
                self.assertEqual(connect_windows(self.desk, first), [])

                second = start(self.desk)
                self.assertEqual(exit_code(second, 2), 0)
                shown = wait_for(lambda: connect_windows(self.desk, first), 5,
                                 what="the window after a second start (%s)" % how)
                self.assertEqual(len(shown), 1)
                wait_for(lambda: self.active_window() == shown[0], 5, what="the window to be active (%s)" % how)
        self.assertTrue(still_running(first, 0.2))
        self.end(first)

    def test_copies_started_together_leave_one(self):
        """30 rounds of 5 copies started at once: one runs, four end with 0
        within 2 s. Prints how long the four took."""
        times = []
        for round_ in range(30):
            copies = [start(self.desk) for _ in range(5)]
            began = time.monotonic()
            ended = {}
            while len(ended) < 4 and time.monotonic() - began < scaled(10):
                for p in copies:
                    if p not in ended and p.poll() is not None:
                        ended[p] = time.monotonic() - began
                time.sleep(0.005)
            running = [p for p in copies if p not in ended]
            try:
                self.assertEqual(len(ended), 4, "round %d: %d copies ended" % (round_, len(ended)))
                self.assertEqual([p.returncode for p in ended], [0] * 4)
                self.assertLess(max(ended.values()), scaled(2), "round %d" % round_)
                (survivor,) = running
                self.assertTrue(still_running(survivor, 0.2), "round %d" % round_)
            finally:
                for p in running:
                    p.send_signal(signal.SIGTERM)
                for p in running:
                    self.assertEqual(exit_code(p), 0)
            times.extend(ended.values())
        print("\nlosing copies ended after: median %.0f ms, max %.0f ms (%d copies)" %
              (statistics.median(times) * 1000, max(times) * 1000, len(times)), file=sys.stderr)

    def test_start_after_kill(self):
        first = self.launch()
        tray_icon(self.desk, first)
        first.send_signal(signal.SIGKILL)
        first.wait()
        second = self.launch()
        tray_icon(self.desk, second)
        connect_window(self.desk, second)
        self.assertTrue(still_running(second))
        # The killed copy's lock and socket are taken over: a third start
        # reaches the second.
        third = start(self.desk)
        self.assertEqual(exit_code(third, 2), 0)
        self.assertTrue(still_running(second, 0.3))
        self.end(second)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
    def test_another_user_runs_beside(self):
        home = tempfile.mkdtemp(prefix="halvik-e2e-other-")
        self.addCleanup(shutil.rmtree, home, True)
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(os.path.join(home, ".config"))
        for path in (home, runtime, os.path.join(home, ".config")):
            os.chown(path, OTHER_UID, OTHER_UID)
        env = dict(self.desk.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_RUNTIME_DIR=runtime, TMPDIR="/tmp")
        # Root's session bus is not the other user's: the tray is the panel's.
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # Both users share the temporary folder, as they do on a real machine.
        self.desk.env["TMPDIR"], shared = "/tmp", self.desk.env["TMPDIR"]
        self.addCleanup(self.desk.env.__setitem__, "TMPDIR", shared)

        def as_other():
            argv = ["setpriv", "--reuid=%d" % OTHER_UID, "--regid=%d" % OTHER_UID, "--clear-groups", "--",
                    self.desk.bin(PROGRAM)]
            proc = self.desk.spawn(argv, env=env)
            self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
            return proc

        mine = self.launch()
        tray_icon(self.desk, mine)
        theirs = as_other()
        tray_icon(self.desk, theirs)
        connect_window(self.desk, theirs)
        self.assertTrue(still_running(theirs, 0.3))
        # Each user's second start reaches their own copy only.
        self.assertEqual(exit_code(as_other(), 2), 0)
        self.assertEqual(exit_code(start(self.desk), 2), 0)
        self.assertTrue(still_running(mine, 0.2) and still_running(theirs, 0.2))
        # --quit ends this user's copy, never the other's.
        self.assertEqual(exit_code(start(self.desk, "--quit"), 12), 0)
        self.assertEqual(exit_code(mine, 2), 0)
        self.assertTrue(still_running(theirs, 0.3))
        self.end(theirs)


class QuitOptionTest(unittest.TestCase):
    """halvik-tray --quit: the running copy quits as from its menu; 0 with
    nothing running; 1 when the copy does not end in 10 s."""

    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop(tray=True)
        cls.desk.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.desk.__exit__(None, None, None)

    def test_quit(self):
        with self.subTest("nothing running"):
            self.assertEqual(exit_code(start(self.desk, "--quit"), 5), 0)
        with self.subTest("a copy running"):
            running = start(self.desk)
            tray_icon(self.desk, running)
            quitter = start(self.desk, "--quit")
            self.assertEqual(exit_code(quitter, 12), 0)
            # It ended before --quit did.
            self.assertEqual(running.poll(), 0)
        with self.subTest("a copy that does not answer"):
            stuck = start(self.desk)
            tray_icon(self.desk, stuck)
            stuck.send_signal(signal.SIGSTOP)
            try:
                asked = time.monotonic()
                quitter = start(self.desk, "--quit")
                self.assertEqual(exit_code(quitter, 20), 1)
                self.assertGreaterEqual(time.monotonic() - asked, 9.5)
            finally:
                stuck.send_signal(signal.SIGCONT)
            # The request waited in the channel; once it runs again it quits.
            self.assertEqual(exit_code(stuck, 10), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
