"""The connect window's geometry from tray.ini at start: restored with
negative edges off every screen moved to 0, ignored when a key is missing,
brought back onto the screen at a size that fits it, and maximised when
"fullscreen" is true (that one under a window manager); drags under a window
manager, a maximised window's included; and a square frame where no
compositing manager runs."""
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

    def end(self, proc, timeout=10):
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(exit_code(proc, timeout), 0)

    def pixel(self, x, y):
        """The colour "#rrggbb" of the screen at (x, y)."""
        out = subprocess.run(["import", "-silent", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8",
                              "txt:-"], env=self.desk.env, capture_output=True, text=True).stdout
        return out.splitlines()[-1].split()[2].lower()[:7]

    def test_0_no_black_corners_without_a_compositor(self):
        # Bare Xvfb runs no compositing manager: translucent pixels would
        # show black, so the frame is drawn square, its border colour in the
        # very corners.
        self.write_ini(x=100, y=100, width=800, height=500)
        proc, wid, (x, y, w, h) = self.window()
        border = "#202225"
        corners = [(x, y), (x + w - 1, y), (x, y + h - 1), (x + w - 1, y + h - 1)]
        got = []

        def drawn():
            got[:] = [self.pixel(*c) for c in corners]
            return got == [border] * 4
        try:
            wait_for(drawn, 10, 0.3, what="the frame's corners in its border colour")
        except AssertionError:
            pass  # the comparison below says what the corners show
        self.end(proc)
        self.assertEqual(got, [border] * 4)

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

    def test_2_off_screen_and_oversized(self):
        int_max = 2 ** 31 - 1
        # The screen is 1280 x 800; None: anywhere inside it, at a size of its own.
        cases = [
            ("off every screen", dict(x=1365, y=612, width=900, height=600), (190, 100, 900, 600)),
            ("partly visible", dict(x=1100, y=500, width=900, height=600), (1100, 500, 900, 600)),
            ("30000", dict(x=0, y=0, width=30000, height=30000), (0, 0, 1280, 800)),
            ("INT_MAX", dict(x=int_max, y=int_max, width=int_max, height=int_max), (0, 0, 1280, 800)),
            ("negative", dict(x=-5000, y=-5000, width=-300, height=-300), None),
        ]
        for name, keys, expected in cases:
            with self.subTest(name):
                self.write_ini(**keys)
                proc, _, got = self.window()
                # Ending at once: a window of gigabytes took many seconds.
                self.end(proc, timeout=5)
                if expected:
                    self.assertEqual(got, expected)
                else:
                    x, y, w, h = got
                    self.assertTrue(x >= 0 and y >= 0 and x + w <= 1280 and y + h <= 800, got)
                    self.assertTrue(w >= 100 and h >= 64, got)

    def test_3_fullscreen(self):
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

    def read_ini(self):
        values = {}
        with open(self.ini) as f:
            for line in f:
                key, sep, value = line.strip().partition("=")
                if sep and key in ("x", "y", "width", "height"):
                    values[key] = int(value)
        return values

    def drag(self, start, stop):
        """A left-button drag: a first step of one pixel (where the window
        system takes the drag over, from the pointer's place then), then on
        in small steps, as a hand makes it."""
        x0, y0 = start
        x1, y1 = stop
        sign = lambda v: (v > 0) - (v < 0)
        self.desk.xdotool("mousemove", x0, y0, "mousedown", 1, "sleep", 0.05,
                          "mousemove", x0 + sign(x1 - x0), y0 + sign(y1 - y0), "sleep", 0.1)
        steps = 10
        for i in range(1, steps + 1):
            self.desk.xdotool("mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps, "sleep", 0.03)
        self.desk.xdotool("sleep", 0.1, "mouseup", 1)

    def test_4_drags_under_a_window_manager(self):
        # The window manager (started by test_3) does the moving and
        # resizing; tray.ini gets the geometry the window then has.
        self.write_ini(fullscreen="false", x=100, y=100, width=800, height=500)
        proc, wid, start = self.window()
        self.assertEqual(start, (100, 100, 800, 500))

        def settled(expected):
            """The window where the drag put it (give or take the first
            step), and tray.ini holding exactly what the window has."""
            def near():
                got = geometry(self.desk, wid)
                return got if all(abs(a - b) <= 1 for a, b in zip(got, expected)) else None
            got = wait_for(near, what="the window at %s" % (expected,))
            wait_for(lambda: geometry(self.desk, wid) == got and
                     self.read_ini() == dict(zip(("x", "y", "width", "height"), got)),
                     what="tray.ini to hold the window's geometry %s" % (got,))
            return got

        x, y, w, h = start
        with self.subTest("the title bar moves the window by the drag"):
            # A point of the title bar between the title and the buttons.
            self.drag((x + 400, y + 30), (x + 550, y + 110))
            x, y, w, h = settled((x + 150, y + 80, w, h))
        with self.subTest("a maximised window dragged by its title bar comes back under the pointer"):
            grab = (x + w // 2, y + 30)
            self.desk.xdotool("mousemove", *grab, "click", "--repeat", 2, "--delay", 80, 1)
            wait_for(lambda: geometry(self.desk, wid)[2:] == (1280, 800), what="the window to be maximised")
            # Taken at a quarter of the width, dragged down and right.
            start, stop = (320, 30), (700, 400)
            self.drag(start, stop)

            def restored():
                got = geometry(self.desk, wid)
                return got if got[2:] == (w, h) else None
            gx, gy, gw, gh = wait_for(restored, what="the window restored to %dx%d" % (w, h))
            # Held at the same share of its title bar, the pointer still on it.
            self.assertAlmostEqual((stop[0] - gx) / gw, 0.25, delta=0.03)
            self.assertAlmostEqual(stop[1] - gy, start[1], delta=3)
            wait_for(lambda: self.read_ini() == dict(x=gx, y=gy, width=w, height=h),
                     what="tray.ini to hold the restored window's place")
            x, y = gx, gy
            # Back where the grips can be reached.
            self.drag((x + w // 2, y + 30), (x + w // 2 - (x - 100), y + 30 - (y - 100)))
            x, y, w, h = settled((100, 100, w, h))
        with self.subTest("the bottom-right grip resizes with the top-left corner fixed"):
            self.drag((x + w - 2, y + h - 2), (x + w - 62, y + h + 38))
            x, y, w, h = settled((x, y, w - 60, h + 40))
        with self.subTest("the top-left grip resizes with the bottom-right corner fixed"):
            self.drag((x + 1, y + 1), (x - 49, y - 29))
            settled((x - 50, y - 30, w + 50, h + 30))
        self.end(proc)


if __name__ == "__main__":
    unittest.main(verbosity=2)
