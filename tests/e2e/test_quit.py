"""Quit always quits: the tray menu's Quit, `halvik-tray --quit` and the
system's requests to end (SIGTERM, SIGHUP) end the program within five
seconds while a message dialog or a runner's input prompt (a nested event
loop) is open, and every runner ends with the processes it started."""
import os
import signal
import time
import unittest

import connectdesk as cd
from harness import scaled, wait_for
from traydesk import connect_window, exit_code, start, tray_icon

# A sign-in refused while the runner stays up: the "Connection failed" dialog.
REFUSED = """grandchild
emit {"status":"connecting","level":"error","msg":"refused"}
hang
"""
# A prompt other than the password: the modal input dialog, inside the output
# handler.
PROMPT = """grandchild
emit {"status":"waiting_input","msg":"Vault key"}
hang
"""

# Floods: a runner that writes thousands of prompts, or of a status that
# shows a message, as fast as it can. Each gets one window at a time, and the
# program still ends at once.
PROMPT_FLOOD = "grandchild\n" + 'emit {"status":"waiting_input","msg":"Vault key"}\n' * 12000 + "hang\n"
MESSAGE_FLOOD = ("grandchild\n" + 'emit {"status":"waiting_input","msg":"Password"}\nread\n'
                 + 'emit {"status":"already_connected","level":"warn","msg":"taken"}\n' * 2000
                 + "hang\n")

desk = None
win = None


def setUpModule():
    global desk, win
    desk, win = cd.open_desktop()


def tearDownModule():
    desk.__exit__(None, None, None)


class QuitWithDialogOpen(unittest.TestCase):
    def launch(self, scenario):
        cd.use_scenario(desk, scenario)
        cd.write_credentials(desk, [("acme", [])])
        proc = start(desk, "--auto-start")
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        icon = tray_icon(desk, proc)
        connect_window(desk, proc)
        win.attach(proc)
        return proc, icon, cd.Journal(desk)

    def check(self, scenario, dialog, request, settle=0):
        proc, icon, journal = self.launch(scenario)
        win.dialog(dialog)
        if settle:
            # The flood has arrived by now; it opened one window.
            time.sleep(settle)
            self.assertEqual(len(win.open_dialogs()), 1)
        runners = [r["pid"] for r in journal.runners()]
        self.assertEqual(len(runners), 1)
        tree = runners + wait_for(lambda: cd.children(runners[0]), what="the runner's own child")
        # Should the program not end them, the test does, by their ids.
        self.addCleanup(lambda: [os.kill(p, signal.SIGKILL) for p in tree if cd.alive(p)])
        self.assertTrue(all(cd.alive(p) for p in tree))

        asked = time.monotonic()
        if request == "Quit":
            win.open_tray_menu(desk, proc, icon)
            desk.xdotool("key", "q")
        elif request == "--quit":
            # Asked from outside, as an installer does: the same way as Quit.
            self.assertEqual(exit_code(start(desk, "--quit"), 12), 0)
            self.assertIsNotNone(proc.poll())
        else:
            proc.send_signal(request)
        self.assertEqual(exit_code(proc, 5), 0)
        self.assertLess(time.monotonic() - asked, scaled(5))
        cd.wait_alive_none(tree, timeout=5)

    def test_quit_from_the_menu_with_a_message_open(self):
        self.check(REFUSED, "Connection failed", "Quit")

    def test_sigterm_with_a_message_open(self):
        self.check(REFUSED, "Connection failed", signal.SIGTERM)

    def test_quit_from_the_menu_with_a_prompt_open(self):
        self.check(PROMPT, "Vault key", "Quit")

    def test_quit_option_with_a_message_open(self):
        self.check(REFUSED, "Connection failed", "--quit")

    def test_quit_option_with_a_prompt_open(self):
        self.check(PROMPT, "Vault key", "--quit")

    def test_sigterm_with_a_prompt_open(self):
        self.check(PROMPT, "Vault key", signal.SIGTERM)

    def test_sighup_with_a_prompt_open(self):
        self.check(PROMPT, "Vault key", signal.SIGHUP)

    def test_sigterm_in_a_flood_of_prompts(self):
        self.check(PROMPT_FLOOD, "Vault key", signal.SIGTERM, settle=2)

    def test_quit_from_the_menu_in_a_flood_of_prompts(self):
        self.check(PROMPT_FLOOD, "Vault key", "Quit", settle=2)

    def test_sigterm_in_a_flood_of_messages(self):
        self.check(MESSAGE_FLOOD, "Robot Connection", signal.SIGTERM, settle=2)

    def test_quit_from_the_menu_in_a_flood_of_messages(self):
        self.check(MESSAGE_FLOOD, "Robot Connection", "Quit", settle=2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
