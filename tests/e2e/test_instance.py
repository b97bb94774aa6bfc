"""One copy of the tray program per user: a second start ends at once with
code 0, also with another temporary folder; two copies started together leave
one, and a copy killed by force does not block the next start."""
import os
import signal
import unittest

from harness import Desktop, wait_for
from traydesk import connect_window, connect_windows, exit_code, isolate_guard, start, still_running, tray_icon


class InstanceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop(tray=True)
        cls.desk.__enter__()
        isolate_guard(cls.desk)

    @classmethod
    def tearDownClass(cls):
        cls.desk.__exit__(None, None, None)

    def end(self, proc):
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(exit_code(proc), 0)

    def test_second_start_ends_at_once(self):
        first = start(self.desk)
        tray_icon(self.desk, first)
        windows = connect_window(self.desk, first) and connect_windows(self.desk, first)
        second = start(self.desk)
        self.assertEqual(exit_code(second, 10), 0)
        self.assertTrue(still_running(first))
        self.assertEqual(connect_windows(self.desk, first), windows)
        self.end(first)

    def test_copies_started_together_leave_one(self):
        for _ in range(3):
            pair = [start(self.desk), start(self.desk)]
            ended = wait_for(lambda: [p for p in pair if p.poll() is not None], 15, what="one copy to end")
            self.assertEqual(len(ended), 1)
            self.assertEqual(ended[0].returncode, 0)
            (running,) = [p for p in pair if p is not ended[0]]
            tray_icon(self.desk, running)
            self.assertTrue(still_running(running, 0.3))
            self.end(running)

    def start_with_own_tmp(self, name):
        """A copy whose temporary folder differs: the guard's keys differ, the
        profile folder (in HOME) is the same."""
        tmp = os.path.join(self.desk.home, name)
        os.makedirs(tmp, exist_ok=True)
        shared = self.desk.env["TMPDIR"]
        self.desk.env["TMPDIR"] = tmp
        try:
            return start(self.desk)
        finally:
            self.desk.env["TMPDIR"] = shared

    def test_second_start_with_another_temporary_folder(self):
        first = start(self.desk)
        tray_icon(self.desk, first)
        windows = connect_window(self.desk, first) and connect_windows(self.desk, first)
        second = self.start_with_own_tmp("tmp-second")
        self.assertEqual(exit_code(second, 10), 0)
        self.assertTrue(still_running(first))
        self.assertEqual(connect_windows(self.desk, first), windows)
        # Killed by force, the first leaves its lock behind: the next copy,
        # whatever its temporary folder, takes it over.
        first.send_signal(signal.SIGKILL)
        first.wait()
        third = self.start_with_own_tmp("tmp-third")
        tray_icon(self.desk, third)
        self.assertTrue(still_running(third))
        self.end(third)

    def test_start_after_kill(self):
        first = start(self.desk)
        tray_icon(self.desk, first)
        first.send_signal(signal.SIGKILL)
        first.wait()
        second = start(self.desk)
        tray_icon(self.desk, second)
        connect_window(self.desk, second)
        self.assertTrue(still_running(second))
        self.end(second)


if __name__ == "__main__":
    unittest.main(verbosity=2)
