/*
 * Finds out whether a tray host runs, and polls a condition without freezing the program. The
 * check asks the session bus first and turns to the X11 selection only when no host is registered
 * there. The wait knows nothing of trays: it takes any condition, asks it at once and then from a
 * timer inside a local event loop.
 */
#include "tray/trayhost.h"

#include "widgets/windowsystem.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#endif

Q_LOGGING_CATEGORY(lcTrayHost, "halvik.tray.host")

namespace trayhost {

namespace {

#if defined(Q_OS_LINUX)
// KDE Plasma, GNOME's AppIndicator extension, XFCE, LXQt and swaybar: a host
// registers with the StatusNotifier watcher.
bool statusNotifierHost()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher))
        return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    ask << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // Blocks the calling thread for up to 2000 ms. A timeout or a D-Bus error comes back as an
    // error message, which the type check below counts as no host.
    const QDBusMessage reply = bus.call(ask, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Properties.Get wraps the value in a D-Bus variant, so it is unwrapped before it is read as a
    // bool.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}
#endif

} // namespace

bool present()
{
#if defined(Q_OS_LINUX)
    if (statusNotifierHost())
        return true;
    // An XEmbed tray (trayer, stalonetray, older panels) owns the screen's
    // _NET_SYSTEM_TRAY_Sn selection.
    return halvik::widgets::x11SelectionOwned("_NET_SYSTEM_TRAY_S" +
                                              QByteArray::number(halvik::widgets::x11ScreenNumber()));
#else
    // Elsewhere the shell's notification area is part of the desktop.
    return true;
#endif
}

bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit,
               std::chrono::milliseconds interval)
{
    // A condition that already holds returns without starting the timer or the event loop.
    if (ready())
        return true;
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer look;
    look.setInterval(interval);
    bool found = false;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        found = ready();
        // The limit is checked only on a tick, after ready() has been asked. With a limit of 1200
        // ms and an interval of 500 ms, the asks come at about 0, 500, 1000 and 1500 ms, and the
        // last one ends the wait.
        if (found || elapsed.elapsed() >= limit.count())
            loop.quit();
    });
    look.start();
    qCDebug(lcTrayHost) << "waiting for a system tray host";
    // Other events are handled meanwhile, so slots of the program can run before this function
    // returns.
    loop.exec();
    return found;
}

} // namespace trayhost
