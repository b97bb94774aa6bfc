"""Unattended robots, as a workstation nobody watches meets them: a robot
whose runner is killed comes back by itself; a sign-in at logon that fails
while the network is not up is tried again until it lists the robots; a
refused password is tried once. The tray program runs on a private desktop
with a tray host; the runner simulator plays the robot runner and the agent,
and leaves the credentials file alone, so every change to it is the tray's."""
import base64
import os
import shutil
import signal
import time
import unittest

from harness import wait_for
from traydesk import start, tray_icon, connect_window
import connectdesk as cd
from connectdesk import USERS

desk = None
win = None


def setUpModule():
    global desk, win
    desk, win = cd.open_desktop()


def tearDownModule():
    desk.__exit__(None, None, None)


_starts = [0]


def launch(*args, env=None, credentials_text=None, credentials=None):
    shutil.rmtree(os.path.join(desk.home, "AppData"), ignore_errors=True)
    _starts[0] += 1
    cd.prepare(desk, rate=2)
    desk.env["HALVIK_SIM_JOURNAL"] = os.path.join(desk.home, "journal-r%d.jsonl" % _starts[0])
    desk.env["HALVIK_SIM_COUNTER"] = os.path.join(desk.home, "counter-r%d" % _starts[0])
    desk.env["HALVIK_SIM_KEEP_FILE"] = "1"
    for name in ("HALVIK_SIM_FAIL_STARTS", "HALVIK_SIM_END_AFTER_MS", "HALVIK_SIM_END_TIMES"):
        desk.env.pop(name, None)
    desk.env.update(env or {})
    if credentials is not None:
        cd.write_credentials(desk, credentials)
    if credentials_text is not None:
        os.makedirs(cd.data_dir(desk), exist_ok=True)
        with open(cd.credentials_path(desk), "w") as f:
            f.write(credentials_text)
    proc = start(desk, *args)
    tray_icon(desk, proc)
    connect_window(desk, proc)
    win.attach(proc)
    return proc, cd.Journal(desk)


def end(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def wait_white(name, timeout=10):
    def check():
        w, g = win.row_colours(name)
        return w > 0 and not win.row_amber(name)
    wait_for(check, timeout, interval=0.2, what="row %r to turn white" % name)


def sign_ins(journal):
    """Runners that were never answered a robot: sign-ins."""
    return [r for r in journal.runners() if len(journal.stdin(r["pid"])) <= 1]


class LogonWithoutNetwork(unittest.TestCase):
    """--auto-start while the network is not up: the first three sign-ins end
    before they list the robots; the fourth lists them and the remembered
    robot connects. Then its runner is killed: it comes back by itself."""

    @classmethod
    def setUpClass(cls):
        cls.proc, cls.journal = launch("--auto-start", env={"HALVIK_SIM_FAIL_STARTS": "3"},
                                       credentials=[("acme", ["rb-1"])])

    @classmethod
    def tearDownClass(cls):
        end(cls.proc)

    def test_1_sign_in_retried_until_it_lists(self):
        before = cd.read_bytes(cd.credentials_path(desk))
        # Waits of 2, 4 and 8 s, each within 20 %.
        wait_for(lambda: self.journal.robot_runners("rb-1"), 30, interval=0.2, what="rb-1's runner")
        wait_white("Invoice Processor")
        starts = sorted(sign_ins(self.journal), key=lambda r: r["pid"])
        self.assertEqual(len(starts), 4, "three failed sign-ins and the one that listed")
        self.assertEqual(cd.read_bytes(cd.credentials_path(desk)), before)

    def test_2_killed_runner_comes_back(self):
        before = cd.read_bytes(cd.credentials_path(desk))
        runner = self.journal.robot_runners("rb-1")[0]
        os.kill(runner["pid"], signal.SIGKILL)
        wait_for(lambda: win.row_amber("Invoice Processor"), interval=0.1, what="the row to turn amber")
        wait_for(lambda: len(self.journal.robot_runners("rb-1")) == 2, 10, interval=0.2, what="a second runner")
        wait_white("Invoice Processor")
        self.assertTrue(any("reconnecting in" in line for line in win.log_lines(win.log_view())))
        self.assertEqual(cd.read_bytes(cd.credentials_path(desk)), before)
        self.assertEqual(cd.remembered(desk, "acme"), ["rb-1"])


class RefusedPassword(unittest.TestCase):
    """--auto-start with a stored password the workspace refuses: tried once,
    the runner's own words shown under the dialog's, nothing more tried."""

    @classmethod
    def setUpClass(cls):
        address, identity, _ = USERS["globex"]
        text = ("credentials:\n  %s:\n    identity: %s\n    password: %s\n"
                "    connected_at: 2024-06-14T09:00:00.000Z\n    robots:\n      - gx-1\n    vaults: {}\n"
                % (address, identity, base64.b64encode(b"not-the-password").decode()))
        cls.proc, cls.journal = launch("--auto-start", credentials_text=text)

    @classmethod
    def tearDownClass(cls):
        end(cls.proc)

    def test_tried_once(self):
        dialog = win.dialog("Connection failed", timeout=15)
        texts = " ".join(win.dialog_text(dialog))
        self.assertIn("Please check your credentials and try again.", texts)
        self.assertIn("Sign-in refused: wrong e-mail or password", texts)
        # Longer than the first waits of a retry would take.
        time.sleep(7)
        self.assertEqual(len(self.journal.runners()), 1)
        self.assertEqual(cd.remembered(desk, "globex"), ["gx-1"])
        win.answer(dialog, "OK")


if __name__ == "__main__":
    unittest.main(verbosity=2)
