"""The command line of both programs, run as a user runs them: each option's
output and exit code, answered without a display (none is given, so a
program that tried to open one would fail), the help in the language the
user's settings ask for, and --help while a copy of the tray program runs
leaves that copy undisturbed."""
import os
import subprocess
import tempfile
import unittest

from harness import BIN_DIR, Desktop, scaled
from traydesk import exit_code, isolate_guard, start, still_running, tray_icon

VERSION = "v24.7.0"

# (program, arguments, exit code, text on stdout, text on stderr)
CASES = [
    ("halvik-tray", ["--help"], 0, "--auto-start", ""),
    ("halvik-tray", ["--help"], 0, "--quit", ""),
    ("halvik-tray", ["-h"], 0, "Usage: halvik-tray [options]", ""),
    ("halvik-tray", ["--version"], 0, "halvik-tray %s\n" % VERSION, ""),
    ("halvik-tray", ["-v"], 0, "halvik-tray %s\n" % VERSION, ""),
    ("halvik-tray", ["--no-such-option"], 2, "", "Unknown option 'no-such-option'"),
    ("halvik-tray", ["--auto-start", "extra"], 2, "", "Usage: halvik-tray [options]"),
    ("screenshot", ["--help"], 0, "Base64", ""),
    ("screenshot", ["-h"], 0, "Usage: screenshot [options]", ""),
    ("screenshot", ["--version"], 0, "screenshot %s\n" % VERSION, ""),
    ("screenshot", ["-v"], 0, "screenshot %s\n" % VERSION, ""),
    ("screenshot", ["-x"], 2, "", "Unknown option 'x'"),
    ("screenshot", ["--auto-start"], 2, "", "Usage: screenshot [options]"),
]


# The user's language settings and whether the help comes in German: the
# first preferred language that is English or has a translation wins.
LANGUAGES = [
    ({"LANGUAGE": "de"}, True),
    ({"LANGUAGE": "", "LANG": "de_DE.UTF-8"}, True),
    ({"LANGUAGE": "", "LANG": "C", "LC_MESSAGES": "de_AT.UTF-8"}, True),
    ({"LANGUAGE": "fr:de"}, True),
    ({"LANGUAGE": "en_GB:de"}, False),
    ({"LANGUAGE": "", "LANG": "C"}, False),
    ({"LANGUAGE": "fr"}, False),
]


def headless_env(home):
    env = dict(os.environ, HOME=home, TMPDIR=home, LANGUAGE="en", QT_QPA_PLATFORM="xcb")
    for key in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(key, None)
    return env


class CommandLineTest(unittest.TestCase):
    def test_options_without_a_display(self):
        home = self.private_home()
        for program, args, code, out, err in CASES:
            with self.subTest(program=program, args=args):
                r = subprocess.run([os.path.join(BIN_DIR, program)] + args, env=headless_env(home),
                                   capture_output=True, text=True, timeout=scaled(20))
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(out, r.stdout)
                self.assertIn(err, r.stderr)
                if code == 0:
                    self.assertEqual(r.stderr, "")
                else:
                    self.assertEqual(r.stdout, "")

    def test_language_of_the_help(self):
        home = self.private_home()
        for settings, german in LANGUAGES:
            for program in ("halvik-tray", "screenshot"):
                with self.subTest(program=program, settings=settings):
                    env = headless_env(home)
                    for key in ("LC_ALL", "LC_MESSAGES", "LANG"):
                        env.pop(key, None)
                    env.update(settings)
                    r = subprocess.run([os.path.join(BIN_DIR, program), "--help"], env=env, capture_output=True,
                                       text=True, timeout=scaled(20))
                    self.assertEqual(r.returncode, 0)
                    self.assertEqual("Diese Hilfe anzeigen und beenden." in r.stdout, german, r.stdout)
                    self.assertEqual("Show this help and exit." in r.stdout, not german, r.stdout)

    def test_help_while_a_copy_runs(self):
        with Desktop(tray=True) as desk:
            isolate_guard(desk)
            first = start(desk)
            tray_icon(desk, first)
            r = subprocess.run([desk.bin("halvik-tray"), "--help"], env=desk.env, capture_output=True, text=True,
                               timeout=scaled(20))
            self.assertEqual(r.returncode, 0)
            self.assertIn("--auto-start", r.stdout)
            self.assertTrue(still_running(first, 0.5))
            # The running copy still holds the guard: a plain start still ends at once.
            second = start(desk)
            self.assertEqual(exit_code(second), 0)
            self.assertTrue(still_running(first, 0.3))
            tray_icon(desk, first)

    def private_home(self):
        d = tempfile.TemporaryDirectory(prefix="halvik-cli-")
        self.addCleanup(d.cleanup)
        return d.name


if __name__ == "__main__":
    unittest.main(verbosity=2)
