#pragma once

#include <QByteArray>

namespace halvik::widgets {

// True when the X11 selection `name` (such as "_NET_SYSTEM_TRAY_S0") has an
// owner now; false when the program does not run on X11.
bool x11SelectionOwned(const QByteArray& name);

// The screen number of $DISPLAY (":0.1" is screen 1): the suffix of the
// per-screen selections.
int x11ScreenNumber();

// True where the window system shows the transparent pixels of a
// translucent window as transparent: always on Wayland, Windows and macOS;
// on X11 only while a compositing manager runs. Without one (a bare X
// server, many tiling or plain window managers) they show black, so windows
// drawn with rounded corners on a transparent background are drawn square.
bool translucencyAvailable();

} // namespace halvik::widgets
