#pragma once

#include <chrono>
#include <functional>

// Whether a system tray host runs, and waiting for one: at logon the program
// may start before the desktop's panel.
namespace trayhost {

// How long a program started at logon waits for a tray host.
constexpr std::chrono::seconds logonWait{60};
// How often it looks meanwhile.
constexpr std::chrono::milliseconds lookInterval{500};

// True when a tray host runs now: a StatusNotifier host registered with the
// watcher on the session bus, or on X11 an XEmbed tray manager. Asked
// without QSystemTrayIcon::isSystemTrayAvailable(), which keeps its first
// StatusNotifier answer for the life of the process: called before a host
// is up, it would never see one.
bool present();

// Runs the event loop until ready() is true or `limit` has passed, asking
// every `interval` (the process sleeps in between); returns ready()'s last
// answer.
bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit,
               std::chrono::milliseconds interval);

} // namespace trayhost
