"""The tray program on Wayland (headless sway with swaybar as tray host).

The connect window floats (a for_window rule, as a user of a tiling
compositor would set); drags come from a virtual pointer. A Wayland client
cannot place its own window, so the title bar and the grips hand their drags
to the compositor: the window must follow the pointer (from the first motion
of the drag, where the hand-over happens), each grip must move only its own
edges, and tray.ini must hold the size the compositor reports and never a
position the program cannot know.
"""
import configparser
import os
import subprocess
import sys
import time
import unittest

from harness import scaled, wait_for
from swaydesk import SwayDesktop, missing_tools

APP_ID = "app.halvik.tray"

# Drags glide slowly and rest before the release. Even so a busy client (a
# sanitizer build, a loaded machine) may end an interactive resize with the
# size of one of the compositor's earlier configures: the window then stops
# a pixel or two short of the pointer, and sway keeps the edge it moved and
# shifts the other. The faults this test is after are tens or hundreds of
# pixels (an origin that stays put, a drag that shrinks the window fivefold),
# so every edge may be SLACK pixels from where the drag puts it.
GLIDE_STEPS = 60
HOLD_MS = 500
SLACK = 2

def settled(read, expected, timeout=3):
    """read() once it returns expected, or its last value after the timeout:
    the program stores the geometry once the window has been still a moment."""
    deadline = time.monotonic() + scaled(timeout)
    value = read()
    while value != expected and time.monotonic() < deadline:
        time.sleep(0.1)
        value = read()
    return value


def still(read, timeout=3):
    """read() once two readings 0.3 s apart agree."""
    deadline = time.monotonic() + scaled(timeout)
    value = read()
    while time.monotonic() < deadline:
        time.sleep(0.3)
        again = read()
        if again == value:
            break
        value = again
    return value


# Grip: where on the window's edge the drag starts (fractions of the width
# and height, then a 1-pixel inset), the drag, and which edges it moves.
GRIPS = [
    # name          start (fx, fy)  drag (dx, dy)  edges moved
    ("left",        (0.0, 0.5),     (-40, 15),     "l"),
    ("right",       (1.0, 0.5),     (-30, -10),    "r"),
    ("top",         (0.5, 0.0),     (20, -25),     "t"),
    ("bottom",      (0.5, 1.0),     (10, 35),      "b"),
    ("top left",    (0.0, 0.0),     (30, 20),      "tl"),
    ("top right",   (1.0, 0.0),     (25, -20),     "tr"),
    ("bottom left", (0.0, 1.0),     (-35, 25),     "bl"),
    ("bottom right", (1.0, 1.0),    (-20, -30),    "br"),
]


def on_edge(rect, fx, fy):
    """A point 1 pixel inside the window at the fractions (fx, fy) of it."""
    x = rect["x"] + min(max(int(rect["width"] * fx), 1), rect["width"] - 2)
    y = rect["y"] + min(max(int(rect["height"] * fy), 1), rect["height"] - 2)
    return x, y


def edges(rect):
    return dict(l=rect["x"], t=rect["y"], r=rect["x"] + rect["width"], b=rect["y"] + rect["height"])


def resized(rect, moved, dx, dy):
    """rect with the edges named in moved ("l", "t", "r", "b") moved by the drag."""
    e = edges(rect)
    for edge in moved:
        e[edge] += dx if edge in "lr" else dy
    return dict(x=e["l"], y=e["t"], width=e["r"] - e["l"], height=e["b"] - e["t"])


@unittest.skipIf(missing_tools(), "missing: %s" % ", ".join(missing_tools()))
class WaylandWindowTest(unittest.TestCase):
    def rect(self, desk, proc):
        w = desk.window(pid=proc.pid)
        self.assertIsNotNone(w, "the connect window is gone")
        return {k: w["rect"][k] for k in ("x", "y", "width", "height")}

    def assertFollows(self, before, after, moved, dx, dy):
        """The edges in moved went with the pointer's (dx, dy), every other
        edge stayed where it was, all within SLACK pixels."""
        want = edges(resized(before, moved, dx, dy))
        got = edges(after)
        for edge in "ltrb":
            if abs(got[edge] - want[edge]) > SLACK:
                self.fail("edge %s is at %d, the drag asks for %d (window %r, was %r, drag %r)"
                          % (edge, got[edge], want[edge], after, before, (dx, dy)))

    def stored(self, ini):
        parser = configparser.ConfigParser()
        parser.read(ini)
        return {k: int(v) for k, v in parser["General"].items() if k in ("x", "y", "width", "height")}

    def test_drags(self):
        with SwayDesktop(bar=True, floating=[APP_ID], programs=["halvik-tray"]) as desk:
            ini = desk.home("AppData", "Local", "Halvik", "tray.ini")
            os.makedirs(os.path.dirname(ini))
            with open(ini, "w") as f:
                f.write("[General]\nx=100\ny=100\nwidth=800\nheight=500\n")
            subprocess.run(["chown", "-R", "%d:%d" % (desk.uid, desk.gid), desk.home()], check=True)
            log_path = desk.home("halvik-tray.log")
            env = dict(desk.env, QT_LOGGING_RULES="halvik.widgets.systemdrag.debug=true")
            with open(log_path, "w") as log:
                proc = desk.spawn([desk.bin("halvik-tray")], env=env, stdout=log, stderr=subprocess.STDOUT)

            def hand_overs():
                # The program says when the compositor has taken a drag.
                with open(log_path, errors="replace") as f:
                    return f.read().count("the platform ")

            def handed_over():
                done = hand_overs() + 1
                return lambda: hand_overs() >= done

            def floating_window():
                if proc.poll() is not None:
                    raise AssertionError("halvik-tray ended with %s" % proc.returncode)
                w = desk.window(pid=proc.pid)
                return w if w and w["is_floating"] and w.get("visible") and w["rect"]["width"] > 0 else None
            window = wait_for(floating_window, 20, 0.2, "the floating connect window")
            self.assertEqual(window.get("app_id"), APP_ID)

            with self.subTest("the icon is in swaybar's tray"):
                out = desk.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                                "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                                "string:org.kde.StatusNotifierWatcher",
                                "string:RegisteredStatusNotifierItems"]).stdout
                self.assertIn("StatusNotifierItem", out)

            with self.subTest("the stored size is restored"):
                self.assertEqual(self.rect(desk, proc)["width"], 800)
                self.assertEqual(self.rect(desk, proc)["height"], 500)

            time.sleep(0.5)
            with self.subTest("the title bar moves the window by the drag"):
                before = self.rect(desk, proc)
                start = (before["x"] + before["width"] // 2, before["y"] + 30)
                stop = (start[0] + 120, start[1] + 80)
                taken = desk.drag(start, stop, GLIDE_STEPS, handed_over(), HOLD_MS)
                after = still(lambda: self.rect(desk, proc))
                self.assertFollows(before, after, "ltrb", stop[0] - taken[0], stop[1] - taken[1])
                # The size as it is, and no place: the program cannot know
                # where a Wayland compositor put its window.
                want = dict(x=100, y=100, width=after["width"], height=after["height"])
                self.assertEqual(settled(lambda: self.stored(ini), want), want)

            for name, (fx, fy), (dx, dy), moved in GRIPS:
                with self.subTest("the %s grip moves only its own edges" % name):
                    before = self.rect(desk, proc)
                    start = on_edge(before, fx, fy)
                    stop = (start[0] + dx, start[1] + dy)
                    taken = desk.drag(start, stop, GLIDE_STEPS, handed_over(), HOLD_MS)
                    after = still(lambda: self.rect(desk, proc))
                    self.assertFollows(before, after, moved, stop[0] - taken[0], stop[1] - taken[1])
                    want = dict(x=100, y=100, width=after["width"], height=after["height"])
                    self.assertEqual(settled(lambda: self.stored(ini), want), want,
                                     "tray.ini differs from what the compositor reports")

            proc.terminate()
            self.assertEqual(proc.wait(scaled(10)), 0)


if __name__ == "__main__":
    if not os.environ.get("HALVIK_BIN_DIR"):
        sys.exit("HALVIK_BIN_DIR is not set; run through ctest")
    unittest.main(verbosity=2)
