// Stands in for logind and NetworkManager on a private system bus, for the
// platform watchers' tests: owns their bus names, answers NetworkManager's
// property reads, and sends their signals when told on standard input, one
// command a line:
//   sleep 1|0        logind's PrepareForSleep(true|false)
//   spoof-sleep 1|0  the same signal from a connection that owns no name
//   nm-state N       NetworkManager's State becomes N (PropertiesChanged)
// Answers "ready" once the names are owned and "ok" after each command.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

const QString nmService = QStringLiteral("org.freedesktop.NetworkManager");
const QString nmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

class NetworkManager : public QDBusVirtualObject
{
public:
    uint state = 70; // connected, with a way out

    QString introspect(const QString&) const override { return QString(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != propertiesInterface)
            return false;
        QDBusMessage reply;
        if (message.member() == QLatin1String("GetAll"))
            reply = message.createReply(QVariant::fromValue(properties()));
        else if (message.member() == QLatin1String("Get") &&
                 message.arguments().value(1).toString() == QLatin1String("State"))
            reply = message.createReply(QVariant::fromValue(QDBusVariant(state)));
        else
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                             QStringLiteral("not faked"));
        connection.send(reply);
        return true;
    }

    QVariantMap properties() const
    {
        return {{QStringLiteral("State"), state},
                {QStringLiteral("Connectivity"), uint(state >= 70 ? 4 : 1)}};
    }
};

void emitSleep(QDBusConnection bus, bool sleeping)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    bus.send(signal);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    QDBusConnection stranger =
        QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("stranger"));
    NetworkManager nm;
    if (!bus.isConnected() || !stranger.isConnected() ||
        !bus.registerService(QStringLiteral("org.freedesktop.login1")) || !bus.registerService(nmService) ||
        !bus.registerVirtualObject(nmPath, &nm)) {
        std::fprintf(stderr, "fake services: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    QTextStream out(stdout);
    out << "ready\n" << Qt::flush;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QTextStream in(stdin);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        const QString line = in.readLine();
        if (line.isNull()) {
            app.quit();
            return;
        }
        const QStringList words = line.split(QLatin1Char(' '));
        const QString command = words.value(0);
        const int value = words.value(1).toInt();
        if (command == QLatin1String("sleep")) {
            emitSleep(bus, value != 0);
        } else if (command == QLatin1String("spoof-sleep")) {
            emitSleep(stranger, value != 0);
        } else if (command == QLatin1String("nm-state")) {
            nm.state = uint(value);
            QDBusMessage changed =
                QDBusMessage::createSignal(nmPath, propertiesInterface, QStringLiteral("PropertiesChanged"));
            changed << nmService << nm.properties() << QStringList();
            bus.send(changed);
        }
        // Queued behind the signal: once "ok" is read, the bus has it.
        bus.interface()->isServiceRegistered(nmService);
        stranger.interface()->isServiceRegistered(nmService);
        out << "ok\n" << Qt::flush;
    });
    return app.exec();
}
