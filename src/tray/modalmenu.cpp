#include "tray/modalmenu.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QWidget>

#if defined(Q_OS_LINUX) && defined(HALVIK_HAVE_XCB)
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#define HALVIK_XCB_EVENTS
#endif

namespace {

#ifdef HALVIK_XCB_EVENTS

// Where a right click on a window of ours comes from: a core ButtonPress, or
// (what Qt asks the X server for when it can) an XInput 2 ButtonPress, a
// generic event whose first 32 bytes are laid out by the X Input Extension 2
// protocol as below.
struct XInput2DeviceEventHead
{
    uint8_t responseType; // XCB_GE_GENERIC
    uint8_t extension;    // the extension's major opcode
    uint16_t sequence;
    uint32_t length;
    uint16_t eventType; // 4: ButtonPress
    uint16_t deviceId;
    uint32_t time;
    uint32_t detail; // the button
    uint32_t root;
    uint32_t event; // the window the press is reported to
    uint32_t child;
};
static_assert(sizeof(XInput2DeviceEventHead) == 32);
constexpr uint16_t xinput2ButtonPress = 4;
constexpr uint32_t rightButton = 3;

// The XInput extension's major opcode on this connection, 0 when it has none.
int xinputOpcode()
{
    static const int opcode = [] {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return 0;
        static const char name[] = "XInputExtension";
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr);
        const int major = reply && reply->present ? reply->major_opcode : 0;
        std::free(reply);
        return major;
    }();
    return opcode;
}

// The window a right-button press went to, or 0 for any other event.
xcb_window_t rightPressWindow(const void* message)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_BUTTON_PRESS: {
        const auto* press = static_cast<const xcb_button_press_event_t*>(message);
        return press->detail == rightButton ? press->event : 0;
    }
    case XCB_GE_GENERIC: {
        XInput2DeviceEventHead head;
        std::memcpy(&head, message, sizeof head);
        if (head.extension != xinputOpcode() || head.eventType != xinput2ButtonPress ||
            head.detail != rightButton)
            return 0;
        return head.event;
    }
    default:
        return 0;
    }
}

// The icon's own window: the one top-level widget Qt makes for an XEmbed
// tray icon.
bool isTrayIconWindow(xcb_window_t window)
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget* top : tops) {
        if (top->inherits("QSystemTrayIconSys") && top->internalWinId() == WId(window))
            return true;
    }
    return false;
}

#endif

} // namespace

ModalTrayMenu::ModalTrayMenu(QMenu* menu) : m_menu(menu)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ModalTrayMenu::~ModalTrayMenu()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool ModalTrayMenu::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    Q_UNUSED(result);
#ifdef HALVIK_XCB_EVENTS
    // Only while a modal dialog blocks the icon; otherwise the icon handles
    // its clicks itself.
    if (eventType != "xcb_generic_event_t" || !m_menu || !QApplication::activeModalWidget())
        return false;
    const xcb_window_t window = rightPressWindow(message);
    if (!window || !isTrayIconWindow(window))
        return false;
    // Opened from the event loop, not from inside the event's delivery.
    QMetaObject::invokeMethod(
        m_menu,
        [menu = m_menu] {
            if (menu)
                menu->popup(QCursor::pos());
        },
        Qt::QueuedConnection);
    return true;
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
    return false;
#endif
}
