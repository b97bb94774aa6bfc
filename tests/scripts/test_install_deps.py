"""scripts/install-deps.sh as a newcomer meets it, without installing
anything: dpkg-query and apt-get are stand-ins on PATH, dpkg-query reporting
every package missing and apt-get writing its command line to a log.

- The package lists: the demo asks only for what building and running the
  demo needs; the tests (the default) and the Windows build add theirs.
- Another program holding the package lock (here a stand-in holding an
  fcntl lock on a file named by HALVIK_APT_LOCKS, as dpkg's frontend lock is
  held): the script waits for it and names it, and gives up with a clear
  message after HALVIK_APT_LOCK_TIMEOUT seconds.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.environ.get("HALVIK_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")
SCRIPT = os.path.join(SOURCE, "scripts", "install-deps.sh")

# Holds an fcntl write lock on argv[1] until its standard input closes, as
# apt and dpkg hold theirs. Says "held" once it has the lock.
HOLDER = r"""
import fcntl, sys
f = open(sys.argv[1], "w")
fcntl.lockf(f, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()
"""


class InstallDepsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="halvik-install-deps-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.bin = os.path.join(self.tmp, "bin")
        os.mkdir(self.bin)
        self.log = os.path.join(self.tmp, "apt-get.log")
        self.lock = os.path.join(self.tmp, "lock-frontend")
        open(self.lock, "w").close()
        self.fake("dpkg-query", "exit 0")
        self.fake("apt-get", 'echo "$*" >>"%s"' % self.log)
        self.fake("sudo", 'exec "$@"')
        self.env = dict(os.environ, PATH=self.bin + os.pathsep + "/usr/bin:/bin",
                        HALVIK_APT_LOCKS=self.lock, HALVIK_APT_LOCK_TIMEOUT="30")

    def fake(self, name, body):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, 0o755)

    def apt_calls(self):
        try:
            with open(self.log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def installed(self):
        """The package names of the apt-get install call."""
        calls = [c.split() for c in self.apt_calls() if " install " in " %s " % c]
        self.assertEqual(len(calls), 1, self.apt_calls())
        return {w for w in calls[0] if not w.startswith("-") and "=" not in w and w != "install"}

    def start(self, *args):
        return subprocess.Popen(["bash", SCRIPT] + list(args), env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)

    def hold_lock(self):
        holder = subprocess.Popen([sys.executable, "-c", HOLDER, self.lock], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: holder.poll() is None and (holder.kill(), holder.wait()))
        self.assertEqual(holder.stdout.readline().strip(), "held")
        return holder

    def test_package_lists(self):
        demo_only = {"cmake", "ninja-build", "g++", "qt6-base-dev", "libyaml-cpp-dev", "qt6-l10n-tools",
                     "xvfb", "trayer", "xdotool", "python3-pyatspi"}
        tests_only = {"clang", "lintian", "devscripts", "openbox", "sway", "xdg-desktop-portal-wlr",
                      "pipewire", "grim", "haskell-status-notifier-item-utils"}
        windows_only = {"g++-mingw-w64-x86-64-posix", "nsis", "wine64"}
        cases = [
            ("demo", ["demo"], demo_only, tests_only | windows_only),
            ("tests", ["tests"], demo_only | tests_only, windows_only),
            ("default", [], demo_only | tests_only, windows_only),
            ("windows", ["windows"], demo_only | tests_only | windows_only, set()),
        ]
        for name, args, wanted, unwanted in cases:
            with self.subTest(name):
                if os.path.exists(self.log):
                    os.remove(self.log)
                proc = self.start(*args)
                out, err = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, 0, err)
                got = self.installed()
                self.assertEqual(wanted - got, set(), "missing from the list")
                self.assertEqual(got & unwanted, set(), "not wanted in the list")
        with self.subTest("unknown argument"):
            os.remove(self.log)
            proc = self.start("everything")
            out, err = proc.communicate(timeout=60)
            self.assertEqual(proc.returncode, 2)
            self.assertIn("usage:", err)
            self.assertEqual(self.apt_calls(), [])

    def test_waits_for_the_program_holding_the_lock(self):
        holder = self.hold_lock()
        proc = self.start("demo")
        # The script says whom it waits for, at once, and installs nothing yet.
        line = proc.stderr.readline()
        self.assertIn("waiting for python3 (process %d)" % holder.pid, line)
        self.assertIn(self.lock, line)
        time.sleep(2)
        self.assertIsNone(proc.poll(), "the script did not wait")
        self.assertEqual([c for c in self.apt_calls() if "install" in c], [])
        holder.stdin.close()
        holder.wait(10)
        out, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0, err)
        install = [c for c in self.apt_calls() if " install " in " %s " % c]
        self.assertEqual(len(install), 1, self.apt_calls())
        # apt-get itself waits for whatever remains of the time, should
        # another program take the lock between the look and its start.
        self.assertRegex(install[0], r"-o DPkg::Lock::Timeout=\d+ install ")

    def test_gives_up_after_the_timeout(self):
        holder = self.hold_lock()
        self.env["HALVIK_APT_LOCK_TIMEOUT"] = "2"
        started = time.monotonic()
        proc = self.start("demo")
        out, err = proc.communicate(timeout=30)
        self.assertNotEqual(proc.returncode, 0)
        self.assertGreaterEqual(time.monotonic() - started, 2)
        self.assertIn("python3 (process %d) still holds %s after 2 s" % (holder.pid, self.lock), err)
        self.assertEqual(self.apt_calls(), [])

    def test_no_holder_no_wait(self):
        proc = self.start("demo")
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0, err)
        self.assertNotIn("waiting", err)
        self.assertTrue(self.installed())


if __name__ == "__main__":
    unittest.main(verbosity=2)
