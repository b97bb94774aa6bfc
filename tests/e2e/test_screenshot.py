"""The screenshot program driven as a user would, on private Xvfb desktops.

Every desktop's root window shows a picture whose pixel colours encode their
own coordinates, so a decoded output image tells exactly which part of the
screen it holds. Each program start costs its eight-second countdown, so the
cases share starts where the behaviour allows and the starts run side by side
on separate displays.
"""
import base64
import contextlib
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

from harness import Desktop, wait_for

WIDTH, HEIGHT = 1280, 800


def colour(x, y):
    """The known picture: red and green are x and y modulo 256, blue their high bits."""
    return (x & 255, y & 255, ((x >> 8) << 4) | (y >> 8))


def write_picture(path):
    rows = []
    for y in range(HEIGHT):
        row = bytearray()
        for x in range(WIDTH):
            row += bytes(colour(x, y))
        rows.append(bytes(row))
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
        f.write(b"".join(rows))


def decode_png(data):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
            raise AssertionError("bad PNG chunk checksum")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, ctype, _, _, interlace = header
    if depth != 8 or ctype not in (2, 6) or interlace:
        raise AssertionError("unexpected PNG layout %r" % (header,))
    bpp = 3 if ctype == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        base = y * (stride + 1)
        kind, line = raw[base], bytearray(raw[base + 1:base + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


class Run:
    """One program start on its own desktop."""

    def __init__(self, stack, picture, scale=None):
        self.desktop = stack.enter_context(Desktop(wm=True))
        # display reports failure even when the root window shows the picture.
        subprocess.run(["display", "-window", "root", picture], env=self.desktop.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        env = dict(self.desktop.env)
        if scale:
            env["QT_SCALE_FACTOR"] = str(scale)
        self.proc = self.desktop.spawn([self.desktop.bin("screenshot")], env=env, stdout=subprocess.PIPE)
        self.started = time.monotonic()

    def xdotool(self, *args):
        return self.desktop.xdotool(*args)

    def visible_windows(self):
        try:
            out = self.xdotool("search", "--onlyvisible", "--pid", self.proc.pid)
        except subprocess.CalledProcessError:
            return []
        return out.split()

    def geometry(self, wid):
        out = self.xdotool("getwindowgeometry", "--shell", wid)
        values = dict(line.split("=", 1) for line in out.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def countdown_window(self):
        return wait_for(lambda: self.visible_windows(), 10, what="the countdown window")[0]

    def capture_window(self):
        """Waits for the full-screen capture window that follows the countdown."""
        def full_screen():
            for wid in self.visible_windows():
                if self.geometry(wid) == (0, 0, WIDTH, HEIGHT):
                    return wid
            return None
        wid = wait_for(full_screen, 20, 0.1, "the full-screen capture window")
        # Let the program take in its new size before the pointer arrives.
        time.sleep(0.3)
        return wid

    def drag(self, start, stop, button=1):
        self.xdotool("mousemove", start[0], start[1], "mousedown", button,
                     "mousemove", (start[0] + stop[0]) // 2, (start[1] + stop[1]) // 2,
                     "mousemove", stop[0], stop[1], "mouseup", button)

    def still_running(self):
        time.sleep(0.5)
        return self.proc.poll() is None

    def finish(self):
        out, _ = self.proc.communicate(timeout=10)
        return self.proc.returncode, out


class ScreenshotTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="halvik-e2e-shot-")
        cls.picture = os.path.join(cls.tmp, "picture.ppm")
        write_picture(cls.picture)

    @classmethod
    def tearDownClass(cls):
        os.remove(cls.picture)
        os.rmdir(cls.tmp)

    def assertRegion(self, out, x, y, w, h, scale=1):
        """out is one Base64 PNG text holding the screen region (x, y, w, h)."""
        self.assertNotIn(b"\n", out)
        self.assertRegex(out, re.compile(rb"\A[A-Za-z0-9+/]+={0,2}\Z"))
        width, height, rows = decode_png(base64.b64decode(out, validate=True))
        self.assertEqual((width, height), (w, h))
        for j in range(h):
            for i in range(w):
                if rows[j][i] != colour(x + i, y + j):
                    self.fail("pixel (%d, %d) of the output is %r, the screen has %r at (%d, %d)"
                              % (i, j, rows[j][i], colour(x + i, y + j), x + i, y + j))

    def test_screenshot(self):
        with contextlib.ExitStack() as stack:
            # All starts at once: their countdowns run side by side.
            forward = Run(stack, self.picture)
            reverse = Run(stack, self.picture)
            threshold = Run(stack, self.picture)
            escape = Run(stack, self.picture)
            doubled = Run(stack, self.picture, scale=2)

            with self.subTest("Escape during the countdown changes nothing"):
                wid = escape.countdown_window()
                escape.xdotool("windowactivate", "--sync", wid, "key", "Escape")
                self.assertTrue(escape.still_running())

            with self.subTest("a drag from (100, 100) to (400, 300), after a right-button drag"):
                forward.capture_window()
                forward.drag((100, 100), (400, 300), button=3)
                self.assertTrue(forward.still_running(), "the right button ended the program")
                forward.drag((100, 100), (400, 300))
                status, out = forward.finish()
                self.assertEqual(status, 0)
                self.assertRegion(out, 100, 100, 300, 200)

            with self.subTest("a 20-pixel drag is forgotten; the reverse drag that follows succeeds"):
                reverse.capture_window()
                reverse.drag((600, 500), (620, 480))
                self.assertTrue(reverse.still_running(), "a 20-pixel drag ended the program")
                reverse.drag((400, 300), (100, 100))
                status, out = reverse.finish()
                self.assertEqual(status, 0)
                self.assertRegion(out, 100, 100, 300, 200)

            with self.subTest("a drag of 21 pixels on one axis succeeds"):
                threshold.capture_window()
                threshold.drag((700, 400), (721, 410))
                status, out = threshold.finish()
                self.assertEqual(status, 0)
                self.assertRegion(out, 700, 400, 21, 10)

            with self.subTest("Escape on the capture window ends without output"):
                wid = escape.capture_window()
                escape.xdotool("windowactivate", "--sync", wid, "key", "Escape")
                status, out = escape.finish()
                self.assertEqual(status, 0)
                self.assertEqual(out, b"")

            with self.subTest("at scale factor 2 the same logical drag writes double resolution"):
                doubled.capture_window()
                # xdotool speaks device pixels: logical (100, 100)-(400, 300) at scale 2.
                doubled.drag((200, 200), (800, 600))
                status, out = doubled.finish()
                self.assertEqual(status, 0)
                self.assertRegion(out, 200, 200, 600, 400)


if __name__ == "__main__":
    if not os.environ.get("HALVIK_BIN_DIR"):
        sys.exit("HALVIK_BIN_DIR is not set; run through ctest")
    unittest.main(verbosity=2)
