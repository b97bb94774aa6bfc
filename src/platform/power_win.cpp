#include "platform/power.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWindow>

#include <windows.h>

Q_LOGGING_CATEGORY(lcPower, "halvik.power")

namespace platform {

namespace {

// Windows sends power broadcasts to every top-level window; Qt hands the
// messages of its own windows to the application's native event filters.
class PowerFilter : public QAbstractNativeEventFilter
{
public:
    explicit PowerFilter(PowerWatcher* watcher) : m_watcher(watcher) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "windows_generic_MSG" && eventType != "windows_dispatcher_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (!msg || msg->message != WM_POWERBROADCAST)
            return false;
        switch (msg->wParam) {
        case PBT_APMSUSPEND:
            qCDebug(lcPower) << "going to sleep";
            m_asleep = true;
            Q_EMIT m_watcher->suspending();
            break;
        case PBT_APMRESUMEAUTOMATIC:
            wake();
            break;
        case PBT_APMRESUMESUSPEND:
            // Follows the automatic resume when a user is there: one wake-up
            // is told, not two.
            if (m_asleep)
                wake();
            break;
        default:
            break;
        }
        // Windows' default answer to the broadcast stands.
        return false;
    }

private:
    void wake()
    {
        qCDebug(lcPower) << "woken up";
        m_asleep = false;
        Q_EMIT m_watcher->resumed();
    }

    PowerWatcher* m_watcher;
    bool m_asleep = false;
};

} // namespace

struct PowerWatcher::Private
{
    std::unique_ptr<PowerFilter> filter;
    // A hidden top-level window of the watcher's own: the tray's windows may
    // not exist yet, or only as message windows, which broadcasts skip.
    std::unique_ptr<QWindow> receiver;
};

PowerWatcher::PowerWatcher(QObject* parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->filter = std::make_unique<PowerFilter>(this);
    QCoreApplication::instance()->installNativeEventFilter(d->filter.get());
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        d->receiver = std::make_unique<QWindow>();
        d->receiver->setObjectName(QStringLiteral("powerBroadcastReceiver"));
        d->receiver->create();
    }
}

PowerWatcher::~PowerWatcher()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(d->filter.get());
}

bool PowerWatcher::isAvailable() const
{
    return true;
}

} // namespace platform
