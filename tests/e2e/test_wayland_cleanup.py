"""A headless sway desktop leaves the machine as it found it: its folders
(under /tmp and /dev/shm) are gone once it has ended, even while a program
of its user was still writing into them, and so is the test user the
desktop made when running as root, unless another desktop still uses it.
HALVIK_TEST_KEEP=1 keeps all of it for a look.
"""
import glob
import os
import pwd
import shutil
import subprocess
import tempfile
import unittest

import swaydesk
from swaydesk import TEST_USER, TEST_USER_COMMENT, SwayDesktop, missing_tools


def made_test_user():
    try:
        return pwd.getpwnam(TEST_USER).pw_gecos == TEST_USER_COMMENT
    except KeyError:
        return False


def user_exists():
    try:
        pwd.getpwnam(TEST_USER)
        return True
    except KeyError:
        return False


def other_desktops():
    return glob.glob(os.path.join(tempfile.gettempdir(), "halvik-sway-*"))


@unittest.skipIf(missing_tools(), "missing: %s" % ", ".join(missing_tools()))
class WaylandCleanupTest(unittest.TestCase):
    def test_folders_and_user_removed(self):
        user_before = user_exists()
        with SwayDesktop() as desk:
            base, tmp = desk.base, desk.tmp
            # A program of the desktop's user that keeps writing until killed.
            desk.spawn(["sh", "-c", 'while :; do : >"$HOME/file.$$.$RANDOM"; : >"$TMPDIR/file.$RANDOM"; done'])
            others = [d for d in other_desktops() if d not in (base, tmp)]
        self.assertFalse(os.path.exists(base), base)
        self.assertFalse(os.path.exists(tmp), tmp)
        if desk.as_root and not user_before and not others:
            self.assertFalse(user_exists(), "the test user %s made for the desktop is still there" % TEST_USER)

    def test_keep(self):
        swaydesk.KEEP = True
        try:
            with SwayDesktop() as desk:
                base, tmp = desk.base, desk.tmp
        finally:
            swaydesk.KEEP = False
        self.addCleanup(swaydesk._remove_test_user)
        self.addCleanup(shutil.rmtree, tmp, True)
        self.addCleanup(shutil.rmtree, base, True)
        self.assertTrue(os.path.isdir(os.path.join(base, "home")))
        self.assertTrue(os.path.isdir(tmp))
        if desk.as_root:
            self.assertTrue(made_test_user())


if __name__ == "__main__":
    unittest.main(verbosity=2)
