"""The screenshot program on Wayland (headless sway), as a user meets it.

With the desktop portal (xdg-desktop-portal with its wlroots back end and
pipewire) the capture comes through org.freedesktop.portal.Screenshot: the
output shows a picture whose pixel colours encode their own coordinates, and
a drag made with a virtual pointer must give back exactly the dragged region.
Without a portal on the session bus the program must say so on standard
error and end with a non-zero status instead of showing an empty screen.
Both desktops run side by side, so their countdowns overlap.
"""
import base64
import contextlib
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

from harness import scaled, wait_for
from swaydesk import HEIGHT, WIDTH, SwayDesktop, missing_tools
from test_screenshot import colour, decode_png

# Longer than the countdown and the portal's start, far shorter than the
# program's own 30-second limit on the portal's answer.
CAPTURE_WAIT = 25


def write_png(path):
    raw = bytearray()
    for y in range(HEIGHT):
        raw.append(0)
        for x in range(WIDTH):
            raw += bytes(colour(x, y))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 6)))
        f.write(chunk(b"IEND", b""))


@unittest.skipIf(missing_tools(portal=True), "missing: %s" % ", ".join(missing_tools(portal=True)))
class WaylandScreenshotTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="halvik-e2e-wlshot-")
        cls.picture = os.path.join(cls.tmp, "picture.png")
        write_png(cls.picture)

    @classmethod
    def tearDownClass(cls):
        os.remove(cls.picture)
        os.rmdir(cls.tmp)

    def start(self, desk):
        return desk.spawn([desk.bin("screenshot")], stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def test_capture_through_the_portal_and_without_one(self):
        with contextlib.ExitStack() as stack:
            with_portal = stack.enter_context(
                SwayDesktop(portal=True, background=self.picture, programs=["screenshot"]))
            without = stack.enter_context(SwayDesktop(portal=False, programs=["screenshot"]))
            shot = self.start(with_portal)
            started = time.monotonic()
            refused = self.start(without)

            with self.subTest("no portal: one line on standard error and a non-zero status"):
                try:
                    out, err = refused.communicate(timeout=scaled(CAPTURE_WAIT))
                except subprocess.TimeoutExpired:
                    self.fail("screenshot kept running without a portal")
                self.assertNotEqual(refused.returncode, 0)
                self.assertEqual(out, b"")
                lines = err.decode(errors="replace").strip().splitlines()
                self.assertEqual(len(lines), 1, err)
                self.assertTrue(lines[0].startswith("screenshot: The screen could not be captured:"), lines[0])
                self.assertIn("no screenshot portal", lines[0])

            with self.subTest("through the portal: the dragged region, pixel for pixel"):
                def full_screen():
                    if shot.poll() is not None:
                        raise AssertionError("screenshot ended: %r" % (shot.communicate()[1],))
                    w = with_portal.window(pid=shot.pid)
                    return w if w and w.get("fullscreen_mode") and w["rect"]["width"] == WIDTH else None
                window = wait_for(full_screen, CAPTURE_WAIT - (time.monotonic() - started), 0.2,
                                  "the full-screen capture window")
                # An id of its own, not the generic program name.
                self.assertEqual(window.get("app_id"), "app.halvik.screenshot")
                time.sleep(0.5)
                with_portal.drag((100, 100), (400, 300))
                try:
                    out, err = shot.communicate(timeout=scaled(10))
                except subprocess.TimeoutExpired:
                    self.fail("the drag did not end the program")
                self.assertEqual(shot.returncode, 0, err)
                width, height, rows = decode_png(base64.b64decode(out, validate=True))
                self.assertEqual((width, height), (300, 200))
                for j in range(height):
                    for i in range(width):
                        if rows[j][i] != colour(100 + i, 100 + j):
                            self.fail("pixel (%d, %d) of the output is %r, the screen has %r"
                                      % (i, j, rows[j][i], colour(100 + i, 100 + j)))
                # The wlroots back end writes every capture to this one file.
                left = "/tmp/out.png"
                self.assertFalse(os.path.exists(left) and os.stat(left).st_uid == with_portal.uid,
                                 "the portal's picture was left behind")


if __name__ == "__main__":
    if not os.environ.get("HALVIK_BIN_DIR"):
        sys.exit("HALVIK_BIN_DIR is not set; run through ctest")
    unittest.main(verbosity=2)
