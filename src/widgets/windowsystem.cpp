/*
 * Finds out whether transparent windows will look transparent. On X11 this comes down to asking
 * the server if the selection reserved for a compositing manager on the current screen has an
 * owner; other platforms are answered without a query.
 */
#include "widgets/windowsystem.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

#if defined(Q_OS_LINUX) && defined(HALVIK_HAVE_XCB)
#include <xcb/xcb.h>
#endif

namespace halvik::widgets {

int x11ScreenNumber()
{
    const char* display = std::getenv("DISPLAY");
    const char* colon = display ? std::strrchr(display, ':') : nullptr;
    // Searched from the last colon on, so dots in a host name do not count. ":0.1" gives 1; ":1"
    // or an unset DISPLAY gives 0.
    const char* dot = colon ? std::strchr(colon, '.') : nullptr;
    return dot ? std::atoi(dot + 1) : 0;
}

bool x11SelectionOwned(const QByteArray& name)
{
#if defined(Q_OS_LINUX) && defined(HALVIK_HAVE_XCB)
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, name.size(), name.constData()), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    // xcb replies are allocated with malloc and belong to the caller; free() accepts the null of a
    // failed request.
    std::free(owner);
    std::free(atom);
    return owned;
#else
    Q_UNUSED(name);
    return false;
#endif
}

bool translucencyAvailable()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    // A compositing manager owns the screen's _NET_WM_CM_Sn selection.
    return x11SelectionOwned("_NET_WM_CM_S" + QByteArray::number(x11ScreenNumber()));
}

} // namespace halvik::widgets
