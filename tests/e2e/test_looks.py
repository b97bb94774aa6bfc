"""The connect window on the screen it opens on: at any scale it fits the
screen's free area (QT_FONT_DPI=144 rounds the program to scale 2, on a
1920 x 1080 screen), and a high-contrast choice kept in tray.ini is taken at
start (the window body drawn black)."""
import os
import signal
import subprocess
import unittest

from harness import Desktop
from traydesk import connect_window, exit_code, geometry, isolate_guard, start


class LooksTest(unittest.TestCase):
    def run_window(self, size, env=None, ini=None):
        with Desktop(tray=True, size=size) as desk:
            isolate_guard(desk)
            desk.env.pop("QT_SCALE_FACTOR", None)
            desk.env.update(env or {})
            if ini:
                folder = os.path.join(desk.home, "AppData", "Local", "Halvik")
                os.makedirs(folder, exist_ok=True)
                with open(os.path.join(folder, "tray.ini"), "w") as f:
                    f.write("[General]\n" + "".join("%s=%s\n" % item for item in ini.items()))
            proc = start(desk)
            wid = connect_window(desk, proc)
            x, y, w, h = geometry(desk, wid)
            shot = subprocess.run(["import", "-silent", "-window", "root", "-crop",
                                   "1x1+%d+%d" % (x + w - 40, y + h // 2), "-depth", "8", "txt:-"],
                                  env=desk.env, capture_output=True, text=True).stdout
            colour = shot.splitlines()[-1].split()[2].lower()[:7] if shot else ""
            proc.send_signal(signal.SIGTERM)
            self.assertEqual(exit_code(proc, 10), 0)
            return (x, y, w, h), colour

    def test_fits_the_screen_at_any_scale(self):
        cases = [
            ("1920x1080x24", {"QT_FONT_DPI": "144"}, None),
            ("1920x1080x24", {"QT_SCALE_FACTOR": "2"}, None),
            ("1280x800x24", {"QT_SCALE_FACTOR": "1.5"}, None),
            ("1280x800x24", {}, {"x": 0, "y": 0, "width": 3000, "height": 2000}),
        ]
        for size, env, ini in cases:
            with self.subTest(size=size, env=env, ini=ini):
                (x, y, w, h), _ = self.run_window(size, env, ini)
                width, height = (int(v) for v in size.split("x")[:2])
                self.assertLessEqual(w, width)
                self.assertLessEqual(h, height)

    def test_high_contrast_kept_in_settings(self):
        _, default = self.run_window("1280x800x24")
        _, high = self.run_window("1280x800x24", ini={"highContrast": "true"})
        # The sign-in page's surface: the design's grey, black in high contrast.
        self.assertEqual(default, "#36393f")
        self.assertEqual(high, "#000000")


if __name__ == "__main__":
    unittest.main()
