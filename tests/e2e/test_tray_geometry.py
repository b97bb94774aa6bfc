"""The connect window's geometry from tray.ini at start: restored with
negative edges moved to 0, ignored when a key is missing, and maximised when
"fullscreen" is true (that one under a window manager)."""
import os
import signal
import subprocess
import unittest

from harness import Desktop, wait_for
from traydesk import connect_window, exit_code, geometry, isolate_guard, start


class GeometryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop(tray=True)
        cls.desk.__enter__()
        isolate_guard(cls.desk)
        cls.ini = os.path.join(cls.desk.home, "AppData", "Local", "Halvik", "tray.ini")
        os.makedirs(os.path.dirname(cls.ini))

    @classmethod
    def tearDownClass(cls):
        cls.desk.__exit__(None, None, None)

    def write_ini(self, **keys):
        with open(self.ini, "w") as f:
            f.write("[General]\n")
            for key, value in keys.items():
                f.write("%s=%s\n" % (key, value))

    def window(self):
        """Starts the program and returns (process, window id, geometry)."""
        proc = start(self.desk)
        # Without a window manager a window is mapped where the program put it.
        wid = connect_window(self.desk, proc)
        return proc, wid, geometry(self.desk, wid)

    def end(self, proc):
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(exit_code(proc), 0)

    def test_1_restore(self):
        if os.path.exists(self.ini):
            os.remove(self.ini)
        proc, _, built_in = self.window()
        self.end(proc)

        cases = [
            (dict(x=-20, y=40, width=900, height=600), (0, 40, 900, 600)),
            (dict(x=35, y=-15, width=700, height=500), (35, 0, 700, 500)),
            (dict(x=50, y=60, width=700), built_in),  # no "height": nothing restored
        ]
        for keys, expected in cases:
            with self.subTest(**keys):
                self.write_ini(**keys)
                proc, _, got = self.window()
                self.end(proc)
                self.assertEqual(got, expected)

    def test_2_fullscreen(self):
        self.desk.spawn(["openbox"])

        def wm_running():
            return "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.desk.env,
                                                 capture_output=True, text=True).stdout
        wait_for(wm_running, what="the window manager")
        self.write_ini(fullscreen="true")
        proc, wid, _ = self.window()

        def state():
            return subprocess.run(["xprop", "-id", str(wid), "_NET_WM_STATE"], env=self.desk.env,
                                  capture_output=True, text=True).stdout
        wait_for(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in state() and "_NET_WM_STATE_MAXIMIZED_HORZ" in state(),
                 what="the window to be maximised")
        self.assertEqual(geometry(self.desk, wid)[2:], (1280, 800))
        self.end(proc)


if __name__ == "__main__":
    unittest.main(verbosity=2)
