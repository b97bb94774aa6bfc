#include "screenshot/screencapturer.h"
#include "screenshot/screenportal.h"

#include <QDBusConnection>
#include <QGuiApplication>

ScreenCapturer* platformScreenCapturer()
{
    // A Wayland client cannot read the screen itself; the desktop portal can.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return new ScreenPortal(QDBusConnection::sessionBus());
    return nullptr;
}
