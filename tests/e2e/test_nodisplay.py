"""Without a display both programs say so in one line and end with code 1,
instead of Qt's messages about platform plugins and an abort."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import BIN_DIR, _free_display, scaled


class NoDisplay(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="halvik-e2e-nodisplay-")
        self.addCleanup(shutil.rmtree, self.home, True)
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(os.path.join(self.home, "tmp"))
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")}
        self.env.update({"HOME": self.home, "XDG_RUNTIME_DIR": runtime, "TMPDIR": os.path.join(self.home, "tmp"),
                         "XDG_CONFIG_HOME": os.path.join(self.home, ".config")})

    def run_program(self, name, **env):
        e = dict(self.env, **env)
        return subprocess.run([os.path.join(BIN_DIR, name)], env=e, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=scaled(30))

    def test_no_display(self):
        # Display numbers as the harness picks them: one no X server has.
        unused = ":%d" % _free_display()
        cases = [
            ("nothing named", {}, "cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set"),
            ("X server not running", {"DISPLAY": unused}, 'cannot open the display "%s"' % unused),
            ("Wayland compositor not running", {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": "halvik-none"},
             'cannot open the display "halvik-none"'),
        ]
        for program in ("halvik-tray", "screenshot"):
            for what, env, message in cases:
                with self.subTest(program=program, case=what):
                    result = self.run_program(program, **env)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stderr, "%s: %s\n" % (program, message))
                    self.assertEqual(result.stdout, "")

    def test_offscreen_still_starts(self):
        # The platform that needs no display: the program comes up and waits.
        proc = subprocess.Popen([os.path.join(BIN_DIR, "screenshot")], env=dict(self.env, QT_QPA_PLATFORM="offscreen"),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True)
        try:
            with self.assertRaises(subprocess.TimeoutExpired):
                proc.wait(scaled(1.5))
        finally:
            proc.kill()
            proc.wait()
            proc.stderr.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
