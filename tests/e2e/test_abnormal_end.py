"""However the tray program ends, nothing a runner started outlives it: a
runner's own child goes too when the program is killed or crashes. And the
program never waits on its own standard error: with that stream a pipe
nobody reads, a runner's burst of standard error holds nothing up, and
SIGTERM still ends the program in time."""
import os
import signal
import time
import unittest

import connectdesk as cd
from harness import Desktop, scaled, wait_for
from traydesk import connect_window, exit_code, start, tray_icon

GRANDCHILD = """grandchild
hang
"""

desk = None


def setUpModule():
    global desk
    desk = Desktop(tray=True)
    desk.__enter__()
    cd.prepare(desk)


def tearDownModule():
    desk.__exit__(None, None, None)


def guards():
    """Process ids of the lifetime guards' watchdogs on this machine."""
    out = set()
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/comm" % name) as f:
                    if f.read().strip() == "halvik-guard":
                        out.add(int(name))
            except OSError:
                pass
    return out


class AbnormalEnd(unittest.TestCase):
    def launch(self, scenario, **spawn):
        cd.use_scenario(desk, scenario)
        cd.write_credentials(desk, [("acme", [])])
        before = guards()
        if spawn:
            proc = desk.spawn([desk.bin("halvik-tray"), "--auto-start"], **spawn)
        else:
            proc = start(desk, "--auto-start")
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        tray_icon(desk, proc)
        connect_window(desk, proc)
        journal = cd.Journal(desk)
        runners = wait_for(lambda: [r["pid"] for r in journal.runners()], what="the runner")
        # Only this program's own: other tests may run copies of their own
        # beside this one.
        return proc, journal, runners, (guards() - before) & set(cd.children(proc.pid))

    def tree(self, journal):
        runner = journal.runners()[0]["pid"]
        pids = [runner] + wait_for(lambda: cd.children(runner), what="the runner's own child")
        self.addCleanup(lambda: [os.kill(p, signal.SIGKILL) for p in pids if cd.alive(p)])
        return pids

    def check_killed(self, signal_number):
        proc, journal, _, watchdog = self.launch(GRANDCHILD)
        self.assertEqual(len(watchdog), 1, "one watchdog started with the program")
        tree = self.tree(journal)
        self.assertTrue(all(cd.alive(p) for p in tree))
        os.kill(proc.pid, signal_number)
        proc.wait(scaled(10))
        cd.wait_alive_none(tree, timeout=5)
        wait_for(lambda: not any(cd.alive(p) for p in watchdog), scaled(5), what="the watchdog's end")

    def test_killed(self):
        self.check_killed(signal.SIGKILL)

    def test_crashed(self):
        # A SIGSEGV sent from outside is no memory error: a sanitizer build
        # would catch it, report it and exit instead of crashing.
        saved = {k: desk.env.get(k) for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS")}
        for key, value in saved.items():
            if value is not None:
                desk.env[key] = value + ":handle_segv=0"
        try:
            self.check_killed(signal.SIGSEGV)
        finally:
            for key, value in saved.items():
                if value is not None:
                    desk.env[key] = value

    def test_quit_by_sigterm(self):
        proc, journal, _, watchdog = self.launch(GRANDCHILD)
        tree = self.tree(journal)
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(exit_code(proc, 5), 0)
        cd.wait_alive_none(tree, timeout=5)
        wait_for(lambda: not any(cd.alive(p) for p in watchdog), scaled(5), what="the watchdog's end")

    def test_unread_standard_error_holds_nothing_up(self):
        # 4 MiB on the runner's standard error, more than any pipe holds.
        burst = "".join("stderr %s\\n\n" % ("\\x1b[31m" + "x" * 65536) for _ in range(64))
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        log = open(os.path.join(desk.home, "stdout-%s.log" % self.id()), "w")
        proc, journal, runners, _ = self.launch(burst + "exit 0\n", stdout=log, stderr=write_end)
        os.close(write_end)
        log.close()
        # The runner can only end once the program has read all it wrote.
        wait_for(lambda: [r for r in journal.records() if r["event"] == "exit"], scaled(20),
                 what="the runner's end after its burst")
        time.sleep(1)
        asked = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(exit_code(proc, 5), 0)
        self.assertLess(time.monotonic() - asked, scaled(5))
        cd.wait_alive_none(runners, timeout=5)


if __name__ == "__main__":
    unittest.main(verbosity=2)
