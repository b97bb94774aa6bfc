"""The tray program's icon and menu, as a user meets them: the menu's entries
and check marks, Quit, clicks on the icon, Get Logs, start at logon, and a
desktop without a system tray."""
import os
import signal
import stat
import subprocess
import unittest

from harness import SOURCE_DIR, Desktop, wait_for
from traydesk import (Accessibility, click_icon, connect_window, connect_windows, exit_code, isolate_guard, start,
                      still_running, tray_icon)

def visible_windows(desk, proc):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)], env=desk.env,
                          capture_output=True, text=True).stdout.split()


def wm_class(desk, wid):
    """The class part of a window's WM_CLASS (instance, class)."""
    out = subprocess.run(["xprop", "-id", str(wid), "WM_CLASS"], env=desk.env, capture_output=True,
                         text=True).stdout
    return out.split("=", 1)[1].split(",")[1].strip().strip('"')


NO_TRAY_TEXT = "Halvik couldn't detect any system tray on this system."


class TrayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop(tray=True, accessibility=True)
        cls.desk.__enter__()
        isolate_guard(cls.desk)
        cls.at = Accessibility(cls.desk)
        # A stand-in for the desktop's file opener, recording what it is asked to open.
        fakebin = os.path.join(cls.desk.home, "fakebin")
        os.makedirs(fakebin)
        cls.opened = os.path.join(cls.desk.home, "opened.txt")
        opener = os.path.join(fakebin, "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' % cls.opened)
        os.chmod(opener, os.stat(opener).st_mode | stat.S_IXUSR)
        cls.desk.env["PATH"] = fakebin + os.pathsep + cls.desk.env.get("PATH", "")
        cls.entry = os.path.join(cls.desk.home, ".config", "autostart", "halvik-tray.desktop")

    @classmethod
    def tearDownClass(cls):
        cls.desk.__exit__(None, None, None)

    # -- helpers ---------------------------------------------------------
    def launch(self):
        proc = start(self.desk)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        icon = tray_icon(self.desk, proc)
        connect_window(self.desk, proc)
        return proc, icon

    def quit_from_menu(self, proc, icon):
        self.at.open_tray_menu(self.desk, proc, icon)
        self.desk.xdotool("key", "q")
        self.assertEqual(exit_code(proc), 0)

    def auto_start_marks(self, proc, icon):
        """(Auto-Start checked, Do not Auto-Start checked), read from the menu, which is left open."""
        self.at.open_tray_menu(self.desk, proc, icon)
        settings = self.at.open_settings(self.desk, proc)
        auto, no_auto = (settings.getChildAtIndex(i) for i in range(2))
        return self.at.checked(auto), self.at.checked(no_auto)

    def close_menus(self, levels=2):
        self.at.close_menus(self.desk, levels)

    def choose_in_settings(self, proc, icon, key):
        self.at.open_tray_menu(self.desk, proc, icon)
        self.at.open_settings(self.desk, proc)
        self.desk.xdotool("key", key)

    def window_shown(self, proc):
        return bool(connect_windows(self.desk, proc))

    # -- tests -----------------------------------------------------------
    def test_1_icon_menu_and_quit(self):
        proc, icon = self.launch()
        self.at.application(proc.pid)
        menu = self.at.open_tray_menu(self.desk, proc, icon)
        self.assertEqual(self.at.items(menu), [
            ("menu item", "Settings"), ("separator", ""), ("menu item", "Get Logs"), ("menu item", "Open"),
            ("menu item", "Quit")])
        settings = menu.getChildAtIndex(0).getChildAtIndex(0)
        self.assertEqual(self.at.items(settings), [("menu item", "Auto-Start"), ("menu item", "Do not Auto-Start"),
                                                   ("menu item", "High Contrast"), ("menu item", "Notifications")])
        self.assertFalse(self.at.checked(settings.getChildAtIndex(2)))
        # No autostart entry: exactly "Do not Auto-Start" is checked.
        self.assertFalse(self.at.checked(settings.getChildAtIndex(0)))
        self.assertTrue(self.at.checked(settings.getChildAtIndex(1)))
        # Notifications are on until the user turns them off.
        self.assertTrue(self.at.checked(settings.getChildAtIndex(3)))
        self.close_menus(1)
        self.quit_from_menu(proc, icon)

    def test_2_icon_clicks_and_open_show_the_window(self):
        proc, icon = self.launch()
        app = self.at.application(proc.pid)
        close = self.at.find(app, "push button", "Close")
        self.assertTrue(close, "the title bar's Close button")

        def hide():
            self.at.press(close[0])
            wait_for(lambda: not self.window_shown(proc), what="the connect window to hide")

        for clicks in (1, 2):
            hide()
            click_icon(self.desk, icon, 1, repeat=clicks)
            wait_for(lambda: self.window_shown(proc), what="the window after %d click(s) on the icon" % clicks)
        self.assertTrue(still_running(proc, 0.2), "closing the window leaves the program running")

        hide()
        self.at.open_tray_menu(self.desk, proc, icon)  # a right click only opens the menu
        self.assertFalse(self.window_shown(proc))
        self.desk.xdotool("key", "o")
        wait_for(lambda: self.window_shown(proc), what="the window after Open")

        # The system's request to end the program takes the same way as Quit.
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(exit_code(proc), 0)

    def test_3_get_logs_opens_the_log_folder(self):
        proc, icon = self.launch()
        self.at.open_tray_menu(self.desk, proc, icon)
        self.desk.xdotool("key", "g")
        wait_for(lambda: os.path.exists(self.opened), what="the file opener to be called")
        with open(self.opened) as f:
            self.assertEqual(f.read().split("\n")[0],
                             "file://" + os.path.join(self.desk.home, "AppData/Local/Halvik/logs"))
        self.quit_from_menu(proc, icon)

    def test_4_auto_start(self):
        self.assertFalse(os.path.exists(self.entry))
        proc, icon = self.launch()
        self.choose_in_settings(proc, icon, "a")
        wait_for(lambda: os.path.exists(self.entry), what="the autostart entry")
        with open(self.entry) as f:
            lines = f.read().splitlines()
        program = os.path.realpath(self.desk.bin("halvik-tray"))
        self.assertIn('Exec="%s" --auto-start' % program, lines)
        self.assertIn("Type=Application", lines)
        # Task bars find the entry of a window by its class (StartupWMClass):
        # the autostart entry's and the installed entry's name the window's.
        window_class = wm_class(self.desk, connect_window(self.desk, proc))
        self.assertIn("StartupWMClass=%s" % window_class, lines)
        with open(os.path.join(SOURCE_DIR, "packaging", "app.halvik.tray.desktop")) as f:
            self.assertIn("StartupWMClass=%s" % window_class, f.read().splitlines())
        self.assertEqual(self.auto_start_marks(proc, icon), (True, False))
        self.close_menus()

        # Choosing it again while checked writes the entry again and keeps the mark.
        os.remove(self.entry)
        self.choose_in_settings(proc, icon, "a")
        wait_for(lambda: os.path.exists(self.entry), what="the autostart entry, written again")
        self.assertEqual(self.auto_start_marks(proc, icon), (True, False))
        self.close_menus()
        self.quit_from_menu(proc, icon)

        # At start the marks follow the entry's presence, whatever it holds.
        with open(self.entry, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nExec=/elsewhere/halvik-tray\n")
        proc, icon = self.launch()
        self.assertEqual(self.auto_start_marks(proc, icon), (True, False))
        self.desk.xdotool("key", "d")
        wait_for(lambda: not os.path.exists(self.entry), what="the autostart entry to go")
        self.assertEqual(self.auto_start_marks(proc, icon), (False, True))
        self.close_menus()
        self.quit_from_menu(proc, icon)

        proc, icon = self.launch()
        self.assertEqual(self.auto_start_marks(proc, icon), (False, True))
        self.close_menus()
        self.quit_from_menu(proc, icon)

    def test_4b_high_contrast_is_kept(self):
        ini = os.path.join(self.desk.home, "AppData", "Local", "Halvik", "tray.ini")
        for on in (True, False):
            proc, icon = self.launch()
            self.at.open_tray_menu(self.desk, proc, icon)
            settings = self.at.open_settings(self.desk, proc)
            (entry,) = [settings.getChildAtIndex(i) for i in range(settings.childCount)
                        if settings.getChildAtIndex(i).name == "High Contrast"]
            self.assertEqual(self.at.checked(entry), not on)
            self.desk.xdotool("key", "h")

            def kept():
                with open(ini) as f:
                    return "highContrast=%s" % ("true" if on else "false") in f.read().splitlines()
            wait_for(lambda: os.path.exists(ini) and kept(), what="the choice in tray.ini")
            self.quit_from_menu(proc, icon)

    def test_5_no_system_tray(self):
        trayer = [p for p in self.desk.procs if p.args[0] == "trayer"]
        for p in trayer:
            p.terminate()
            p.wait()
        proc = start(self.desk)
        app = self.at.application(proc.pid)
        wait_for(lambda: self.at.find(app, "label", NO_TRAY_TEXT), what="the no-tray message")
        self.assertTrue(self.at.find(app, "alert", "Halvik"), "a critical message box titled Halvik")
        self.assertEqual(connect_windows(self.desk, proc, visible=True), [])
        self.assertIsNone(proc.poll())
        (ok,) = self.at.find(app, "push button", "OK")
        self.at.press(ok)
        self.assertEqual(exit_code(proc), 1)

    def test_6_at_logon_the_tray_may_come_later(self):
        # test_5 ended the tray host. Started at logon (--auto-start), the
        # program waits for one instead of saying there is none.
        self.assertFalse([p for p in self.desk.procs if p.args[0] == "trayer" and p.poll() is None])
        proc = start(self.desk, "--auto-start")
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        self.assertTrue(still_running(proc, 3.0))
        # No message box, no window: nothing of it is on the screen yet.
        self.assertEqual(visible_windows(self.desk, proc), [])

        self.desk.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                         "--width", "200", "--height", "24", "--SetDockType", "false"])
        icon = tray_icon(self.desk, proc, timeout=20)
        connect_window(self.desk, proc)
        self.quit_from_menu(proc, icon)


if __name__ == "__main__":
    unittest.main(verbosity=2)
