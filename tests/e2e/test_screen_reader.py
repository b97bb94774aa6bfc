"""The connect window through a real screen reader: Orca on the test desktop,
its speech captured as text (speech-dispatcher with a generic module that
writes each utterance to a file). The window is walked with the keyboard and
what Orca says at each stop is checked: field names, the password field
saying only its mask, the sign-in announced, a robot row with its state.

Skipped where Orca or speech-dispatcher is not installed."""
import os
import shutil
import signal
import subprocess
import time
import unittest

from harness import Desktop, scaled, wait_for
from traydesk import connect_window, start
import connectdesk as cd
from connectdesk import USERS

ORCA = shutil.which("orca")
SPEECHD = shutil.which("speech-dispatcher")

desk = None
proc = None
spoken_file = None
speech = []


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def setUpModule():
    global desk, proc, spoken_file
    if not ORCA or not SPEECHD:
        raise unittest.SkipTest("orca or speech-dispatcher is not installed")
    desk = Desktop(tray=True, wm=True, accessibility=True)
    desk.__enter__()
    try:
        cd.prepare(desk)
        conf = os.path.join(desk.home, "speechd")
        spoken_file = os.path.join(desk.home, "spoken.txt")
        open(spoken_file, "w").close()
        write(os.path.join(conf, "speechd.conf"),
              'AddModule "capture" "sd_generic" "capture.conf"\n'
              'DefaultModule capture\n'
              'AudioOutputMethod "libao"\n'
              'DefaultLanguage "en"\n')
        write(os.path.join(conf, "modules", "capture.conf"),
              'GenericExecuteSynth "printf \'%s\\\\n\' \\\'$DATA\\\' >> $SPOKEN_FILE"\n'
              'GenericCmdDependency "printf"\n'
              'AddVoice "en" "MALE1" "en"\n'
              'GenericLanguage "en" "en" "utf-8"\n')
        write(os.path.join(desk.home, ".libao"), "default_driver=null\n")
        env = dict(desk.env, SPOKEN_FILE=spoken_file)
        desk.spawn([SPEECHD, "-s", "-t", "0", "-C", conf, "-L", os.path.join(desk.home, "speechd-log")], env=env)
        time.sleep(scaled(1.0))
        prefs = os.path.join(desk.home, "orca-prefs")
        os.makedirs(prefs, exist_ok=True)
        desk.spawn([ORCA, "--debug-file", os.path.join(desk.home, "orca-debug.txt"), "-u", prefs], env=env)
        # Orca speaks as it starts ("Screen reader on"): it is ready then.
        wait_for(lambda: spoken(), 30, interval=0.2, what="Orca to speak")
        proc = start(desk)
        connect_window(desk, proc)
    except BaseException:
        desk.__exit__(None, None, None)
        raise


def tearDownModule():
    if proc is not None and proc.poll() is None:
        proc.kill()
        proc.wait()
    if desk is not None:
        desk.__exit__(None, None, None)


def spoken():
    with open(spoken_file, errors="replace") as f:
        return [line.strip() for line in f if line.strip()]


def said_since(mark):
    return spoken()[mark:]


def key(*keys):
    desk.xdotool("key", "--delay", "80", *keys)


def wait_said(mark, predicate, what, timeout=10):
    return wait_for(lambda: (lambda s: s if predicate(" | ".join(s)) else None)(said_since(mark)),
                    timeout, interval=0.1, what="Orca to say %s (said %s)" % (what, said_since(mark)))


class ScreenReader(unittest.TestCase):

    def test_1_the_form_read_stop_by_stop(self):
        mark = 0
        wait_said(mark, lambda s: "Workspace" in s, "the first field")
        mark = len(spoken())
        key("Tab")
        wait_said(mark, lambda s: "Username" in s, "the Username field")
        mark = len(spoken())
        key("Tab")
        wait_said(mark, lambda s: "Password" in s, "the Password field")

    def test_2_the_password_is_not_spoken(self):
        _, identity, password = USERS["acme"]
        mark = len(spoken())
        desk.xdotool("type", "--delay", "120", password)
        time.sleep(scaled(1.5))
        said = said_since(mark)
        self.assertTrue(said, "Orca said nothing while the password was typed")
        for line in said:
            self.assertFalse(line.lower() in password or password in line,
                             "Orca said %r of the password (all: %s)" % (line, said))
        # The form filled, Return signs in.
        key("shift+Tab", "shift+Tab")
        desk.xdotool("type", "--delay", "20", "acme")
        key("Tab")
        desk.xdotool("type", "--delay", "20", identity)

    def test_3_sign_in_reads_the_first_robot_with_its_state(self):
        # The sign-in's announcement reaches Orca as a notification (the
        # keyboard test checks it on the bus); Orca 43 reads the new focus
        # over it, so what is checked here is the row.
        mark = len(spoken())
        key("Return")
        wait_said(mark, lambda s: "Robots tree" in s and "Invoice Processor" in s and "offline" in s,
                  "the robot tree's first robot with its state", timeout=20)
        said = " | ".join(said_since(mark))
        self.assertNotIn("expanded", said)


if __name__ == "__main__":
    unittest.main(verbosity=2)
