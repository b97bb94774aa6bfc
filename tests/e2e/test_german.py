"""The tray program in German (LANGUAGE=de), read through the accessibility
bus as a screen reader would: the connect window's sign-in form and the tray
menu show the German texts, the Settings submenu included."""
import unittest

from harness import Desktop
from connectdesk import Window
from traydesk import connect_window, exit_code, isolate_guard, start, tray_icon

# "Workspace" reads the same in German.
ENGLISH = {"Sign In", "Add Workspace", "Password", "Username", "Enter your password", "Get Logs", "Open", "Quit",
           "Settings"}


class GermanTest(unittest.TestCase):
    def test_connect_window_and_tray_menu(self):
        with Desktop(tray=True, accessibility=True) as desk:
            isolate_guard(desk)
            desk.env["LANGUAGE"] = "de"
            win = Window(desk)
            proc = start(desk)
            icon = tray_icon(desk, proc)
            connect_window(desk, proc)
            win.attach(proc)

            win.press(win.one("push button", "Workspace hinzufügen"))
            win.one("push button", "Anmelden")
            win.one("password text", "Passwort")
            shown = {acc.name for role in ("push button", "label", "text", "password text", "check box")
                     for acc in win.visible(None, role)}
            self.assertFalse(shown & ENGLISH, shown)

            menu = win.open_tray_menu(desk, proc, icon)
            self.assertEqual(win.items(menu), [
                ("menu item", "Einstellungen"), ("separator", ""), ("menu item", "Protokolle öffnen"),
                ("menu item", "Öffnen"), ("menu item", "Beenden")])
            settings = menu.getChildAtIndex(0).getChildAtIndex(0)
            self.assertEqual(win.items(settings), [("menu item", "Automatisch starten"),
                                                   ("menu item", "Nicht automatisch starten"),
                                                   ("menu item", "Hoher Kontrast"),
                                                   ("menu item", "Benachrichtigungen")])
            desk.xdotool("key", "b")  # &Beenden
            self.assertEqual(exit_code(proc), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
