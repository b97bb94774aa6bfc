"""The connect window doing its main job, as a user meets it: signing a
workspace in, connecting and disconnecting robots, logs, lock mode, auto-start,
Sign Out and Remove, quitting. The tray program runs on a private desktop with
a tray host; the runner simulator plays the robot runner and the agent.

Each class is one start of the program; its tests run in order and build on
each other, since every start costs seconds."""
import os
import shutil
import signal
import unittest

import subprocess

import traydesk
from harness import device, wait_for
from traydesk import exit_code, start, tray_icon, connect_window
import connectdesk as cd
from connectdesk import USERS, agent_args, alive, runner_args


def screen_pixel(x, y):
    """The colour "#rrggbb" of the desktop's screen at (x, y)."""
    out = subprocess.run(["import", "-silent", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8",
                          "txt:-"], env=desk.env, capture_output=True, text=True).stdout
    return out.splitlines()[-1].split()[2].lower()[:7]

NOT_INSTALLED = "The robot runner could not be started. Please check that it is installed."
LOCK_QUESTION = "The robot has to be restarted in order to enable lock mode. Do you want to restart now?"
REMOVE_QUESTION = ("Workspace credentials and vault secrets will be removed from your machine. "
                   "Do you want to continue?")

desk = None
win = None


def setUpModule():
    global desk, win
    desk, win = cd.open_desktop()


def tearDownModule():
    desk.__exit__(None, None, None)


_starts = [0]


def launch(case, *args, rate=20, with_runner=True, credentials=None, locked=()):
    """A fresh profile (credentials file and lock markers as given), a journal
    of its own, then the program; returns (process, tray icon, journal)."""
    shutil.rmtree(os.path.join(desk.home, "AppData"), ignore_errors=True)
    _starts[0] += 1
    cd.prepare(desk, rate=rate, with_runner=with_runner)
    desk.env["HALVIK_SIM_JOURNAL"] = os.path.join(desk.home, "journal-%d.jsonl" % _starts[0])
    if credentials is not None:
        cd.write_credentials(desk, credentials)
    for robot in locked:
        os.makedirs(os.path.dirname(cd.lock_path(desk, robot)), exist_ok=True)
        open(cd.lock_path(desk, robot), "w").close()
    proc = start(desk, *args)
    try:
        icon = tray_icon(desk, proc)
    except AssertionError:
        with open(os.path.join(desk.home, "halvik-tray-%d.log" % traydesk._started[0]), errors="replace") as f:
            raise AssertionError("no tray icon; program %s, tray host %s; its output:\n%s" % (
                "running" if proc.poll() is None else "ended with %s" % proc.returncode,
                "running" if all(p.poll() is None for p in desk.procs if "trayer" in p.args) else "gone",
                f.read()[-2000:]))
    connect_window(desk, proc)
    win.attach(proc)
    return proc, icon, cd.Journal(desk)


def end(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def journal_pids(journal):
    return [r["pid"] for r in journal.starts()]


def type_into(acc, text):
    win.click(acc)
    desk.xdotool("key", "ctrl+a")
    desk.xdotool("type", "--delay", 20, text)


def wait_rows(names, timeout=10):
    wait_for(lambda: win.rows() == names, timeout, what="rows %s (have %s)" % (names, win.rows()))


def wait_white(name, white=True, timeout=10):
    def check():
        w, g = win.row_colours(name)
        return w > 0 if white else (w == 0 and g > 0)
    wait_for(check, timeout, interval=0.2, what="row %r to turn %s" % (name, "white" if white else "grey"))


def wait_runner(journal, robot_id, count=1, timeout=10):
    """The runners answered `robot_id`, once there are `count` of them."""
    return wait_for(lambda: (lambda r: r if len(r) >= count else None)(journal.robot_runners(robot_id)),
                    timeout, what="%d runner(s) for %s" % (count, robot_id))


class SignInAndRobots(unittest.TestCase):
    """A fresh profile: the sign-in form, a refused sign-in, a sign-in, then
    robots connected from the row menu and the offline page, their logs,
    search, disconnecting and a runner that ends by itself."""

    @classmethod
    def setUpClass(cls):
        cls.proc, cls.icon, cls.journal = launch(cls)

    @classmethod
    def tearDownClass(cls):
        end(cls.proc)

    def test_1_form_checks_and_refused_sign_in(self):
        self.assertFalse(win.sign_in_state())
        _, identity, _ = USERS["acme"]
        win.set_text(win.field("Username"), identity)
        win.set_text(win.field("Password"), "wrong7")  # six characters
        type_into(win.field("Workspace"), "acme")
        # "acme" is completed with the service's domain, but the password is
        # short, and the form says so under the field.
        self.assertFalse(win.sign_in_state())
        win.one("label", "The password has at least 7 characters.")
        desk.xdotool("key", "Return")
        address = wait_for(lambda: (lambda t: t if t != "acme" else None)(win.text(win.field("Workspace"))),
                           what="the address to be completed")
        self.assertEqual(address, "acme." + cd.SERVICE_DOMAIN)
        # A six-character password keeps Sign In disabled: nothing was submitted.
        cd.settle()
        self.assertFalse(win.sign_in_state())
        self.assertEqual(self.journal.runners(), [])

        win.set_text(win.field("Password"), "wrong77")
        wait_for(win.sign_in_state, what="Sign In to be enabled")
        win.click(win.field("Password"))
        desk.xdotool("key", "Return")
        dialog = win.dialog("Connection failed")
        # The runner's own words under the dialog's.
        self.assertIn("Please check your credentials and try again.\n\nSign-in refused: wrong e-mail or password",
                      win.dialog_text(dialog))
        win.answer(dialog, "OK")
        self.assertTrue(win.sign_in_state())
        self.assertEqual(len(self.journal.runners()), 1)

    def test_2_sign_in_with_acme_and_return(self):
        address, identity, password = USERS["acme"]
        win.set_text(win.field("Password"), password)
        type_into(win.field("Workspace"), "acme")
        desk.xdotool("key", "Return")
        wait_rows(["ROBOTS", "Invoice Processor", "HR Onboarding", "Report Mailer"])
        cells = win.cells()
        header_x = win.extents(cells[0])[0]
        self.assertTrue(all(win.extents(c)[0] > header_x for c in cells[1:]), "robots are indented under ROBOTS")
        win.one("label", "There are no robots connected.")
        # Two letters on the button, the workspace's name for a screen reader.
        button = win.one("push button", "acme")
        self.assertEqual(button.description, "acme")
        self.assertEqual(win.workspace_buttons()[0].name, "acme")

        runners = self.journal.runners()
        self.assertEqual(len(runners), 2)
        self.assertEqual(runners[1]["args"], runner_args("acme", "-s"))
        self.assertEqual(self.journal.stdin(runners[1]["pid"]), [password])
        agents = wait_for(self.journal.agents, what="the agent")
        cd.settle(0.5)
        agents = self.journal.agents()
        self.assertEqual(len(agents), 1)
        self.assertEqual(agents[0]["args"], agent_args("acme"))
        self.assertEqual(len(agents[0]["args"]), 6)
        self.assertTrue(alive(agents[0]["pid"]))
        # The sign-in runner is ended once it has listed the robots.
        wait_for(lambda: not alive(runners[1]["pid"]), what="the sign-in runner to end")

        menu = win.context_menu(button)
        self.assertEqual(win.menu_states(menu), {"Sign Out": True, "Remove": False})
        win.close_menus(desk)
        self.assertEqual(cd.remembered(desk, "acme"), [])
        self.assertEqual(cd.credentials(desk)[address]["identity"], identity)

    def test_3_connect_from_row_menu(self):
        row = win.row("Invoice Processor")
        self.assertEqual(win.row_colours("Invoice Processor")[0], 0, "an offline robot's name is grey")
        menu = win.context_menu(row)
        self.assertEqual(win.menu_states(menu),
                         {"Connect": True, "Logs": True, "Clear": False, "Disconnect": False, "Lock": True})
        win.click(win.menu_item(menu, "Connect"))

        runner = wait_runner(self.journal, "rb-1")[0]
        self.assertEqual(runner["args"], runner_args("acme", "-s"))
        win.one("label", "Invoice Processor")  # the logs page's title
        view = win.log_view()
        wait_for(lambda: any(l.endswith("INFO Robot Invoice Processor connected") for l in win.log_lines(view)),
                 what="the connected line in the log")
        wait_white("Invoice Processor")
        # The tray tells the user.
        win.one("label", "Robot connected to acme", root=win.app, timeout=5)
        # Live lines keep arriving.
        count = len(win.log_lines(view))
        wait_for(lambda: len(win.log_lines(view)) >= count + 5, what="live log lines")
        wait_for(lambda: cd.remembered(desk, "acme") == ["rb-1"], what="rb-1 remembered")

    def test_4_connect_from_offline_page(self):
        win.click(win.row("HR Onboarding"))
        win.one("label", "This robot is currently offline.\nPlease connect it or select another one.")
        win.press(win.one("push button", "Connect"))
        wait_runner(self.journal, "rb-2")
        win.one("label", "HR Onboarding")
        wait_white("HR Onboarding")
        wait_for(lambda: cd.remembered(desk, "acme") == ["rb-1", "rb-2"], what="rb-2 remembered")
        # rb-1 keeps logging while rb-2's page is shown: its row counts unread lines.
        wait_for(lambda: win.row_badge("Invoice Processor"), what="an unread badge on rb-1's row")
        self.assertFalse(win.row_badge("HR Onboarding"))
        self.assertFalse(win.row_badge("Report Mailer"))

    def test_5_search(self):
        view = win.log_view()
        wait_for(lambda: any("Robot HR Onboarding connected" in l for l in win.log_lines(view)),
                 what="the connected line")
        search = win.one("text", "Search")

        def find(text):
            type_into(search, text)
            desk.xdotool("key", "Return")
            cd.settle(0.3)

        def selected():
            sel = win.selection(view)
            if sel is None:
                return None
            text = win.text(view)
            line = text[:sel[0]].count("\n")
            return text[sel[0]:sel[1]], line

        lines = win.log_lines(view)
        first = next(i for i, l in enumerate(lines) if "HR Onboarding" in l)
        second = next(i for i, l in enumerate(lines) if i > first and "HR Onboarding" in l)
        find("HR Onboarding")
        self.assertEqual(selected(), ("HR Onboarding", first))
        desk.xdotool("key", "Return")
        wait_for(lambda: selected() == ("HR Onboarding", second), what="the second match")
        desk.xdotool("key", "Return")
        wait_for(lambda: selected() == ("HR Onboarding", first), what="the search to wrap to the first match")

        find("no-such-text")
        dialog = win.dialog("Not Found")
        self.assertIn('Cannot find "no-such-text".', win.dialog_text(dialog))
        win.answer(dialog, "OK")
        self.assertEqual(selected(), ("HR Onboarding", first), "the selection is kept")

        case = win.one("check box", "Case sensitive")
        win.press(case)
        find("hr onboarding")
        win.answer(win.dialog("Not Found"), "OK")
        win.press(case)
        word = win.one("check box", "Word match")
        win.press(word)
        find("Onboard")
        win.answer(win.dialog("Not Found"), "OK")
        win.press(word)
        find("Onboard")
        # From the kept selection on: the next match.
        self.assertEqual(selected(), ("Onboard", second))

    def test_6_disconnect_from_row_menu(self):
        # Choosing the row reads its lines: the badge goes.
        win.click(win.row("Invoice Processor"))
        wait_for(lambda: not win.row_badge("Invoice Processor"), what="rb-1's badge to go")
        self.assertTrue(any("Robot Invoice Processor connected" in l for l in win.log_lines(win.log_view())))
        runner = self.journal.robot_runners("rb-1")[0]
        self.assertTrue(alive(runner["pid"]))
        menu = win.context_menu(win.row("Invoice Processor"))
        self.assertEqual(win.menu_states(menu)["Disconnect"], True)
        win.click(win.menu_item(menu, "Disconnect"))
        wait_for(lambda: not alive(runner["pid"]), what="the robot's runner to end")
        wait_white("Invoice Processor", white=False)
        wait_for(lambda: cd.remembered(desk, "acme") == ["rb-2"], what="rb-1 forgotten")
        menu = win.context_menu(win.row("Invoice Processor"))
        self.assertEqual(win.menu_states(menu)["Connect"], True)
        self.assertEqual(win.menu_states(menu)["Disconnect"], False)
        win.close_menus(desk)
        self.assertTrue(alive(self.journal.robot_runners("rb-2")[0]["pid"]), "the other robot stays")

    def test_7_runner_that_ends_by_itself(self):
        # Not the user's disconnect: the robot stays remembered, waits in
        # amber and is started again.
        before = cd.remembered(desk, "acme")
        runner = self.journal.robot_runners("rb-2")[0]
        os.kill(runner["pid"], signal.SIGTERM)
        wait_for(lambda: win.row_amber("HR Onboarding"), interval=0.1, what="HR Onboarding amber")
        wait_runner(self.journal, "rb-2", count=2)
        wait_white("HR Onboarding")
        self.assertEqual(cd.remembered(desk, "acme"), before)
        menu = win.context_menu(win.row("HR Onboarding"))
        self.assertEqual(win.menu_states(menu)["Connect"], False)
        self.assertEqual(win.menu_states(menu)["Disconnect"], True)
        win.close_menus(desk)

    def test_8_same_address_twice(self):
        address, identity, password = USERS["acme"]
        runners = len(self.journal.runners())
        win.press(win.one("push button", "Add Workspace"))
        wait_for(lambda: [b.name for b in win.workspace_buttons()] == ["acme", "New workspace"], what="a new workspace")
        win.fill_sign_in(address, identity, password)
        win.press(win.one("push button", "Sign In"))
        dialog = win.dialog("Already connected")
        self.assertIn("This workspace is already connected.", win.dialog_text(dialog))
        win.answer(dialog, "OK")
        self.assertEqual(len(self.journal.runners()), runners, "no runner for the second entry")
        self.assertTrue(win.sign_in_state())


class MissingRunner(unittest.TestCase):
    """No runner on the system: the sign-in reports it and the form stays usable."""

    @classmethod
    def setUpClass(cls):
        cls.proc, cls.icon, cls.journal = launch(cls, with_runner=False)

    @classmethod
    def tearDownClass(cls):
        end(cls.proc)

    def test_runner_not_installed(self):
        address, identity, password = USERS["acme"]
        # Return in an empty workspace field: the suffix alone, invalid, not submitted.
        win.click(win.field("Workspace"))
        desk.xdotool("key", "Return")
        wait_for(lambda: win.text(win.field("Workspace")) == "." + cd.SERVICE_DOMAIN, what="the bare suffix")
        self.assertFalse(win.sign_in_state())

        win.fill_sign_in(address, identity, password)
        win.press(win.one("push button", "Sign In"))
        dialog = win.dialog("Connection failed")
        self.assertIn(NOT_INSTALLED, win.dialog_text(dialog))
        win.answer(dialog, "OK")
        self.assertTrue(win.sign_in_state())
        # The form still answers to edits; an address it cannot complete
        # keeps Sign In unavailable and says why under the field.
        win.set_text(win.field("Workspace"), "acme.")
        wait_for(lambda: not win.sign_in_state(), what="Sign In to follow the form")
        win.one("label", "Enter your workspace's address, such as your_workspace." + cd.SERVICE_DOMAIN)
        win.set_text(win.field("Workspace"), address)
        wait_for(win.sign_in_state, what="Sign In to follow the form")
        self.assertEqual(self.journal.records(), [])
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(exit_code(self.proc), 0)


class AutoStartLockQuit(unittest.TestCase):
    """Two stored workspaces and "--auto-start": both sign in and acme
    reconnects its robots; unread counts; lock mode; Quit with robots of both
    workspaces connected. Robots log nothing after connecting, so counts are
    exact."""

    @classmethod
    def setUpClass(cls):
        cls.proc, cls.icon, cls.journal = launch(
            cls, "--auto-start", rate=0, credentials=[("globex", []), ("acme", ["rb-2", "rb-1"])],
            locked=["rb-2"])

    @classmethod
    def tearDownClass(cls):
        end(cls.proc)

    def test_1_both_signed_in_and_robots_reconnected_in_order(self):
        wait_runner(self.journal, "rb-1")
        # The last stored workspace is shown.
        wait_for(lambda: [b.name for b in win.workspace_buttons()] == ["globex", "acme"], what="both workspace buttons")
        sign_ins = [r for r in self.journal.runners() if len(self.journal.stdin(r["pid"])) <= 1]
        self.assertEqual(sorted(r["args"][4] for r in sign_ins), [USERS["acme"][0], USERS["globex"][0]])
        acme = [r for r in self.journal.runners() if r["args"][4] == USERS["acme"][0] and r not in sign_ins]
        # Started in the remembered order: process ids follow the order of the
        # starts (the journal's own order is that of the children writing it).
        acme.sort(key=lambda r: r["pid"])
        self.assertEqual([self.journal.stdin(r["pid"])[1] for r in acme], ["rb-2", "rb-1"])
        by_robot = {self.journal.stdin(r["pid"])[1]: r for r in acme}
        self.assertEqual(by_robot["rb-2"]["args"], runner_args("acme", "--lock", "-s"))
        self.assertEqual(by_robot["rb-1"]["args"], runner_args("acme", "-s"))
        wait_white("Invoice Processor")
        wait_white("HR Onboarding")
        wait_white("Report Mailer", white=False)
        cd.settle(0.5)
        self.assertEqual(sorted(tuple(a["args"]) for a in self.journal.agents()),
                         sorted([tuple(agent_args("acme")), tuple(agent_args("globex"))]))

    def test_2_unread_badge_of_the_other_workspace(self):
        globex, acme = win.workspace_buttons()
        # globex's sign-in runner said two lines ("started", "connecting") while
        # acme was shown; they count on its placeholder row.
        wait_for(lambda: win.workspace_badge(globex) == ("2", "2 new messages"),
                 what="globex's badge at 2 (%s)" % (win.workspace_badge(globex),))
        cd.settle(0.5)
        self.assertEqual(win.workspace_badge(globex), ("2", "2 new messages"))
        self.assertIsNone(win.workspace_badge(acme))
        win.click(globex)
        wait_for(lambda: win.workspace_badge(globex) is None, what="the badge to go")
        wait_rows(["ROBOTS", "Order Sync", "Ledger Check"])
        win.choose(win.row("Order Sync"), "Connect")
        wait_runner(self.journal, "gx-1")
        wait_white("Order Sync")
        self.assertIsNone(win.workspace_badge(acme))
        win.click(acme)
        wait_rows(["ROBOTS", "Invoice Processor", "HR Onboarding", "Report Mailer"])

    def test_3_lock_a_connected_robot(self):
        old = self.journal.robot_runners("rb-1")[0]
        win.choose(win.row("Invoice Processor"), "Lock")
        dialog = win.dialog("Lock Mode")
        self.assertIn(LOCK_QUESTION, win.dialog_text(dialog))
        self.assertTrue(os.path.exists(cd.lock_path(desk, "rb-1")), "the marker is written before the answer")
        self.assertTrue(alive(old["pid"]))
        win.answer(dialog, "Yes")
        wait_for(lambda: not alive(old["pid"]), what="the old runner to end")
        new = wait_runner(self.journal, "rb-1", count=2)[1]
        self.assertEqual(new["args"], runner_args("acme", "--lock", "-s"))
        wait_white("Invoice Processor")
        menu = win.context_menu(win.row("Invoice Processor"))
        self.assertIn(("menu item", "Unlock"), win.items(menu))
        win.close_menus(desk)
        wait_for(lambda: cd.remembered(desk, "acme") == ["rb-2", "rb-1"], what="rb-1 remembered again")

    def test_4_quit_stops_everything_and_keeps_the_credentials(self):
        before = cd.read_bytes(cd.credentials_path(desk))
        running = [p for p in journal_pids(self.journal) if alive(p)]
        # Two robots of acme, one of globex and both agents.
        self.assertEqual(len(running), 5, running)
        win.open_tray_menu(desk, self.proc, self.icon)
        desk.xdotool("key", "q")
        self.assertEqual(exit_code(self.proc), 0)
        cd.wait_alive_none(running, timeout=5)
        self.assertEqual(cd.read_bytes(cd.credentials_path(desk)), before)


class SignOutRemoveTerminate(unittest.TestCase):
    """Three stored workspaces: Sign Out of the middle one keeps its place
    and pre-fills the form, Remove deletes its entry, SIGTERM ends the rest."""

    @classmethod
    def setUpClass(cls):
        cls.proc, cls.icon, cls.journal = launch(
            cls, "--auto-start", rate=5,
            credentials=[("acme", ["rb-1"]), ("initech", ["in-1"]), ("globex", ["gx-1"])])

    @classmethod
    def tearDownClass(cls):
        end(cls.proc)

    def test_1_sign_out_keeps_the_place(self):
        for robot in ("rb-1", "in-1", "gx-1"):
            wait_runner(self.journal, robot)
        buttons = wait_for(lambda: (lambda b: b if [x.name for x in b] == ["acme", "initech", "globex"] else None)(
            win.workspace_buttons()), what="three signed-in workspaces")
        wait_white("Order Sync")
        initech_robot = self.journal.robot_runners("in-1")[0]["pid"]
        initech_agent = [a["pid"] for a in self.journal.agents() if a["args"][4] == USERS["initech"][0]][0]

        win.choose(buttons[1], "Sign Out")
        # The fresh row is named by the address its form keeps; it has no
        # tool tip until it signs in.
        wait_for(lambda: [(x.name, x.description) for x in win.workspace_buttons()] ==
                 [("acme", "acme"), ("initech", ""), ("globex", "globex")], what="a fresh row in the same place")
        address, identity, _ = USERS["initech"]
        self.assertEqual(win.text(win.field("Workspace")), address)
        self.assertEqual(win.text(win.field("Username")), identity)
        self.assertTrue(win.sign_in_state(), "the password is filled in too")
        cd.wait_alive_none([initech_robot, initech_agent])
        # The file is saved off the window's thread: a moment after the row changes.
        wait_for(lambda: cd.remembered(desk, "initech") == [], what="in-1 forgotten")
        self.assertIn(address, cd.credentials(desk))
        menu = win.context_menu(win.workspace_buttons()[1])
        self.assertEqual(win.menu_states(menu), {"Sign Out": False, "Remove": True})
        win.close_menus(desk)

    def test_2_remove_after_confirmation(self):
        win.choose(win.workspace_buttons()[1], "Remove")
        dialog = win.dialog("Remove Workspace")
        self.assertIn(REMOVE_QUESTION, win.dialog_text(dialog))
        # No compositing manager runs here: the dialog is drawn square, the
        # title bar's colour in its top corners and the border's in the
        # bottom ones, where a rounded one showed black.
        x, y, w, h = (device(v) for v in dialog.queryComponent().getExtents(0))
        corners = [(x, y), (x + w - 1, y), (x, y + h - 1), (x + w - 1, y + h - 1)]
        self.assertEqual([screen_pixel(*c) for c in corners], ["#292b2f"] * 2 + ["#202225"] * 2)
        win.answer(dialog, "No")
        self.assertIn(USERS["initech"][0], cd.credentials(desk))
        self.assertEqual([x.name for x in win.workspace_buttons()], ["acme", "initech", "globex"])

        win.choose(win.workspace_buttons()[1], "Remove")
        win.answer(win.dialog("Remove Workspace"), "Yes")
        wait_for(lambda: [x.name for x in win.workspace_buttons()] == ["acme", "globex"], what="the row to go")
        wait_for(lambda: USERS["initech"][0] not in cd.credentials(desk), what="the entry to go")
        entries = cd.credentials(desk)
        self.assertEqual(sorted(entries), sorted([USERS["acme"][0], USERS["globex"][0]]))
        self.assertEqual(cd.remembered(desk, "acme"), ["rb-1"])

    def test_3_sigterm_stops_everything_and_keeps_the_credentials(self):
        before = cd.read_bytes(cd.credentials_path(desk))
        running = [p for p in journal_pids(self.journal) if alive(p)]
        # A robot and the agent of each remaining workspace.
        self.assertEqual(len(running), 4, running)
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(exit_code(self.proc), 0)
        cd.wait_alive_none(running, timeout=5)
        self.assertEqual(cd.read_bytes(cd.credentials_path(desk)), before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
