#include "platform/power.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPower, "halvik.power")

namespace platform {

namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString loginManager = QStringLiteral("org.freedesktop.login1.Manager");

// Receives logind's signal; a QObject of its own, so that the watcher's
// interface carries no slot that exists on one system only.
class SleepListener : public QObject
{
    Q_OBJECT
public:
    explicit SleepListener(PowerWatcher* watcher) : QObject(watcher), m_watcher(watcher) {}

public Q_SLOTS:
    void prepareForSleep(bool sleeping)
    {
        qCDebug(lcPower) << (sleeping ? "going to sleep" : "woken up");
        if (sleeping)
            Q_EMIT m_watcher->suspending();
        else
            Q_EMIT m_watcher->resumed();
    }

private:
    PowerWatcher* m_watcher;
};

bool loginServiceThere(const QDBusConnection& bus)
{
    const QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon)
        return false;
    if (daemon->isServiceRegistered(loginService))
        return true;
    // logind may be started by the bus on first use.
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(loginService);
}

} // namespace

struct PowerWatcher::Private
{
    bool available = false;
};

PowerWatcher::PowerWatcher(QObject* parent) : QObject(parent), d(std::make_unique<Private>())
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCDebug(lcPower) << "no system bus; sleep goes unnoticed";
        return;
    }
    if (!loginServiceThere(bus)) {
        qCDebug(lcPower) << "no logind on the system bus; sleep goes unnoticed";
        return;
    }
    // Matched on the service name: only the bus name's owner is heard, not a
    // program that sends a look-alike signal.
    d->available = bus.connect(loginService, loginPath, loginManager, QStringLiteral("PrepareForSleep"),
                               new SleepListener(this), SLOT(prepareForSleep(bool)));
    if (!d->available)
        qCWarning(lcPower) << "cannot listen to logind:" << bus.lastError().message();
}

PowerWatcher::~PowerWatcher() = default;

bool PowerWatcher::isAvailable() const
{
    return d->available;
}

} // namespace platform

#include "power_unix.moc"
