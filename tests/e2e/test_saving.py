"""Saving the credentials file when the disk says no: a read-only profile, a
full disk, a file-size limit. The user's change (here: Remove of a stored
workspace) cannot be written; the program says so in one styled dialog naming
the file and the reason, keeps running and keeps the file as it was, and
writes the change with the next one once the disk takes it again.

The read-only profile and the full disk are made with mounts (a read-only
bind mount, a small tmpfs), which needs root: CI runs as root, and root
ignores permission bits, so nothing else would do. Without root those cases
are skipped."""
import os
import subprocess
import unittest

import traydesk
from harness import wait_for
from traydesk import connect_window, tray_icon
import connectdesk as cd
from connectdesk import USERS

SAVE_TITLE = "Could not save your changes"

desk = None
win = None


def setUpModule():
    global desk, win
    desk, win = cd.open_desktop()


def tearDownModule():
    desk.__exit__(None, None, None)


def mount(*args):
    subprocess.run(["mount"] + list(args), check=True)


def unmount(path):
    subprocess.run(["umount", path], check=False)


def launch(limit_blocks=None):
    """The program on the profile as it is now; under `ulimit -f` when given."""
    if limit_blocks is None:
        proc = traydesk.start(desk)
    else:
        traydesk._started[0] += 1
        log = open(os.path.join(desk.home, "halvik-tray-%d.log" % traydesk._started[0]), "w")
        proc = desk.spawn(["sh", "-c", 'ulimit -f %d; exec "$0" "$@"' % limit_blocks,
                           desk.bin(traydesk.PROGRAM)], stdout=log, stderr=subprocess.STDOUT)
        log.close()
    tray_icon(desk, proc)
    connect_window(desk, proc)
    win.attach(proc)
    return proc


def end(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def fresh_profile(padding=0):
    """Three stored workspaces, none signed in; `padding` vault values make the
    file bigger than a small file-size limit."""
    cd.write_credentials(desk, [("acme", ["rb-1"]), ("globex", []), ("initech", [])])
    if padding:
        with open(cd.credentials_path(desk), "a") as f:
            f.write("padding:\n" + "".join("  key-%d: %s\n" % (i, "x" * 60) for i in range(padding)))


def remove(index, name):
    """Removes the workspace row at `index` (confirming) and waits for the row to go."""
    before = len(win.workspace_buttons())
    win.choose(win.workspace_buttons()[index], "Remove")
    win.answer(win.dialog("Remove Workspace"), "Yes")
    wait_for(lambda: len(win.workspace_buttons()) == before - 1, what="the %s row to go" % name)


class SaveFailures(unittest.TestCase):
    def setUp(self):
        self.mounted = None
        self.proc = None

    def tearDown(self):
        if self.proc:
            end(self.proc)
        if self.mounted:
            unmount(self.mounted)

    def check_failure_shown(self, reason, before):
        dialog = win.dialog(SAVE_TITLE, timeout=15)
        text = " ".join(win.dialog_text(dialog))
        self.assertIn(cd.credentials_path(desk), text)
        self.assertIn(reason, text)
        self.assertEqual(cd.read_bytes(cd.credentials_path(desk)), before, "the file is kept whole")
        self.assertIsNone(self.proc.poll(), "the program keeps running")
        win.answer(dialog, "OK")
        self.assertEqual([d for d in win.open_dialogs()], [], "one dialog")

    def needs_root(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a read-only profile or a small disk needs root")

    def test_read_only_profile(self):
        self.needs_root()
        fresh_profile()
        folder = cd.data_dir(desk)
        mount("--bind", folder, folder)
        self.mounted = folder
        mount("-o", "remount,bind,ro", folder)
        before = cd.read_bytes(cd.credentials_path(desk))
        self.proc = launch()
        remove(1, "globex")
        self.check_failure_shown("Read-only file system", before)
        # Writable again: the next change writes the kept one too.
        mount("-o", "remount,bind,rw", folder)
        remove(1, "initech")
        wait_for(lambda: sorted(cd.credentials(desk)) == [USERS["acme"][0]], what="both removals saved")
        self.assertEqual(win.open_dialogs(), [])

    def test_full_disk(self):
        self.needs_root()
        folder = cd.data_dir(desk)
        os.makedirs(folder, exist_ok=True)
        mount("-t", "tmpfs", "-o", "size=64k", "tmpfs", folder)
        self.mounted = folder
        fresh_profile(padding=100)
        before = cd.read_bytes(cd.credentials_path(desk))
        # Fill what is left: no room for the new file beside the old one.
        with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"\0" * 4096)
            except OSError:
                pass
        self.proc = launch()
        remove(1, "globex")
        self.check_failure_shown("No space left on device", before)
        os.remove(os.path.join(folder, "filler"))
        remove(1, "initech")
        wait_for(lambda: sorted(cd.credentials(desk)) == [USERS["acme"][0]], what="both removals saved")

    def test_file_size_limit(self):
        # Caches and settings made by a start without a limit first, so that
        # the limit bites on the credentials file.
        fresh_profile()
        end(launch())
        fresh_profile(padding=200)
        before = cd.read_bytes(cd.credentials_path(desk))
        self.assertGreater(len(before), 8 * 1024)
        self.proc = launch(limit_blocks=16)  # 16 blocks of 512 bytes: 8 KiB
        remove(1, "globex")
        self.check_failure_shown("File too large", before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
