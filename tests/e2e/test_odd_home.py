"""Odd things where the program keeps its files: a credentials file that is a
FIFO neither hangs the start nor is written over, and a home folder whose
name is not UTF-8 is used as it is, with the workspaces stored in it; with no
home folder at all the program says so and ends."""
import os
import shutil
import signal
import stat
import subprocess
import unittest

import connectdesk as cd
from harness import Desktop, wait_for
from traydesk import connect_window, exit_code, start, tray_icon

desk = None


def setUpModule():
    global desk
    desk = Desktop(tray=True)
    desk.__enter__()
    cd.prepare(desk)


def tearDownModule():
    desk.__exit__(None, None, None)


class OddHome(unittest.TestCase):
    def setUp(self):
        self.home = desk.env["HOME"]
        self.addCleanup(desk.env.__setitem__, "HOME", self.home)
        path = os.path.join(desk.home, "scenario.txt")
        with open(path, "w") as f:
            f.write("hang\n")
        desk.env["HALVIK_SIM_SCENARIO"] = path
        desk.env["HALVIK_SIM_JOURNAL"] = os.path.join(desk.home, "journal-%s.jsonl" % self.id())
        shutil.rmtree(cd.data_dir(desk), ignore_errors=True)

    def launch(self):
        proc = start(desk, "--auto-start")
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        tray_icon(desk, proc)
        connect_window(desk, proc)
        return proc

    def test_credentials_file_that_is_a_fifo(self):
        os.makedirs(cd.data_dir(desk), exist_ok=True)
        os.mkfifo(cd.credentials_path(desk))
        proc = self.launch()
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(exit_code(proc, 5), 0)
        self.assertTrue(stat.S_ISFIFO(os.lstat(cd.credentials_path(desk)).st_mode))

    def test_home_folder_whose_name_is_not_utf8(self):
        cd.write_credentials(desk, [("acme", [])])
        odd = os.fsencode(desk.home) + b"/h\xff\xfeome"
        os.makedirs(odd + b"/AppData/Local", exist_ok=True)
        os.rename(os.fsencode(cd.data_dir(desk)), odd + b"/AppData/Local/Halvik")
        self.addCleanup(shutil.rmtree, odd, True)
        desk.env["HOME"] = os.fsdecode(odd)
        proc = self.launch()
        journal = cd.Journal(desk)
        runners = wait_for(journal.runners, what="the stored workspace's sign-in")
        self.assertEqual(runners[0]["args"][:7], cd.runner_args("acme"))
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(exit_code(proc, 5), 0)
        # Nothing was made under the name Qt would have made of the bytes.
        self.assertFalse(os.path.exists(os.path.join(desk.home, "h\ufffd\ufffdome")))

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
    def test_no_home_folder_at_all(self):
        # A user the password database does not know, with no HOME: nowhere
        # to keep the files, said so, and exit code 1.
        env = {k: v for k, v in desk.env.items() if k != "HOME"}
        r = subprocess.run(["setpriv", "--reuid", "54321", "--regid", "54321", "--clear-groups",
                            desk.bin("halvik-tray")], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 1)
        self.assertIn("no home folder", r.stderr)
        self.assertFalse(os.path.exists("/AppData"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
