#pragma once

#include <Qt>

class QWidget;

namespace halvik::widgets {

// Hands a move or resize of a top-level window to the window system, as a
// system frame would: the compositor or window manager then places the
// window (on Wayland a client cannot place itself at all). Returns false
// where the platform does not take the drag (X11 without a window manager
// that offers it, offscreen), and the caller moves the window itself.
//
// After a drag the platform took, the geometry the window then has, as the
// platform reports it, is stored in the tray settings once the window has
// stopped moving: "x" and "y", and for a resize "width" and "height" too.
bool startSystemMove(QWidget* window);
bool startSystemResize(QWidget* window, Qt::Edges edges);

// Follows the window's Move and Resize events and stores its geometry once
// they settle; what startSystemMove/Resize do after the platform took the
// drag. Separate so the storing can be exercised where no platform takes a
// drag.
void followSystemDrag(QWidget* window, bool withSize);

// Stores the window's geometry: "x" and "y" (except on Wayland, where the
// client never learns its position), and "width" and "height" when withSize
// is set.
void storeGeometry(const QWidget* window, bool withSize);

// False where the window system places top-level windows and ignores the
// positions a client asks for (Wayland).
bool clientPlacesWindows();

// How long the window must stay still after a system drag before its
// geometry is stored (milliseconds).
constexpr int systemDragSettleMs = 200;

} // namespace halvik::widgets
