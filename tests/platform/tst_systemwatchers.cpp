// The sleep and network watchers against stand-ins for logind and
// NetworkManager on a private system bus of the test's own.
#include "platform/network.h"
#include "platform/power.h"
#include "testenv.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

class TestSystemWatchers : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_services;

    static bool withoutBus()
    {
        // Run a second time by CTest with the system bus pointed nowhere.
        return qEnvironmentVariableIsSet("HALVIK_TEST_NO_SYSTEM_BUS");
    }

    // Sends one command and waits for its answer, giving up after ten seconds without output. "ok"
    // says nothing about the watcher having heard yet, so callers wait for its signal separately.
    bool command(const QByteArray& line)
    {
        m_services.write(line + '\n');
        // Output can arrive in pieces, so this waits for a whole line, not just for some bytes.
        while (!m_services.canReadLine())
            if (!m_services.waitForReadyRead(10000))
                return false;
        return m_services.readLine().trimmed() == "ok";
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (withoutBus()) {
            // No socket is ever made under this name, so a connection to the system bus fails.
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_dir.filePath("none").toLocal8Bit());
            return;
        }
        QVERIFY(m_dir.isValid());
        const QString socket = m_dir.filePath(QStringLiteral("system_bus_socket"));
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig>\n"
                     "  <listen>unix:path=" +
                     socket.toUtf8() +
                     "</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\"/>\n"
                     "    <allow receive_sender=\"*\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n");
        config.close();
        // With --nofork the daemon stays this QProcess's child, so cleanupTestCase() can end it.
        // The printed address is both what clients need and the sign that the daemon is up.
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                     QStringLiteral("--config-file=") + config.fileName()});
        QVERIFY2(m_bus.waitForStarted(), "dbus-daemon is needed");
        QVERIFY(m_bus.waitForReadyRead(10000));
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(address.startsWith("unix:"));
        // Before the first use of the system bus in this process.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    }

    void cleanupTestCase()
    {
        // The services lose their input and get five seconds to leave before they are killed; the
        // bus they are connected to goes after them. In the run without a bus neither was started,
        // hence the checks of the state.
        m_services.closeWriteChannel();
        if (m_services.state() != QProcess::NotRunning && !m_services.waitForFinished(5000))
            m_services.kill();
        m_bus.terminate();
        if (m_bus.state() != QProcess::NotRunning && !m_bus.waitForFinished(5000))
            m_bus.kill();
        m_bus.waitForFinished();
    }

    // Runs first: the bus is there, nobody owns the services' names yet (or
    // there is no bus at all).
    void withoutTheServices()
    {
        platform::PowerWatcher power;
        QVERIFY(!power.isAvailable());
        platform::NetworkWatcher network;
        QVERIFY(!network.isAvailable());
        // A watcher that has nothing to ask reports online, not offline.
        QVERIFY(network.isOnline());
    }

    void startTheServices()
    {
        if (withoutBus())
            QSKIP("no system bus in this run");
        m_services.setProgram(QStringLiteral(HALVIK_FAKE_SYSTEM_SERVICES));
        m_services.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_services.start();
        QVERIFY(m_services.waitForStarted());
        QVERIFY(m_services.waitForReadyRead(10000));
        QCOMPARE(m_services.readLine().trimmed(), QByteArray("ready"));
    }

    void sleepAndWake()
    {
        if (withoutBus())
            QSKIP("no system bus in this run");
        platform::PowerWatcher power;
        QVERIFY(power.isAvailable());
        QSignalSpy suspending(&power, &platform::PowerWatcher::suspending);
        QSignalSpy resumed(&power, &platform::PowerWatcher::resumed);

        QVERIFY(command("sleep 1"));
        // command() waits on the process without running the event loop, so the D-Bus signal
        // cannot be delivered in there and be missed by this wait.
        QVERIFY(suspending.wait(5000));
        QCOMPARE(resumed.count(), 0);
        QVERIFY(command("sleep 0"));
        QVERIFY(resumed.wait(5000));
        QCOMPARE(suspending.count(), 1);

        // A look-alike signal from a program that is not logind changes nothing.
        QVERIFY(command("spoof-sleep 1"));
        QVERIFY(command("spoof-sleep 0"));
        QVERIFY(command("sleep 1")); // the real one, after them
        QVERIFY(suspending.wait(5000));
        // One real sleep before the spoofed pair and one after it make 2. A spoofed pair that got
        // through would have raised both counts.
        QCOMPARE(suspending.count(), 2);
        QCOMPARE(resumed.count(), 1);
    }

    void networkComesAndGoes_data()
    {
        // NetworkManager's states: 20 disconnected, 40 connecting, 50 local
        // link only, 60 site, 70 global.
        QTest::addColumn<uint>("state");
        QTest::addColumn<bool>("online");
        // The rows lie on both sides of the line between 50 and 60, where offline turns into
        // online.
        QTest::newRow("disconnected") << 20u << false;
        QTest::newRow("local link only") << 50u << false;
        QTest::newRow("site") << 60u << true;
        QTest::newRow("global") << 70u << true;
    }

    void networkComesAndGoes()
    {
        if (withoutBus())
            QSKIP("no system bus in this run");
        QFETCH(uint, state);
        QFETCH(bool, online);
        // The back end is loaded once per process; each row starts online.
        platform::NetworkWatcher network;
        QVERIFY(network.isAvailable());
        QVERIFY(command("nm-state 70"));
        QTRY_VERIFY(network.isOnline());
        QSignalSpy changed(&network, &platform::NetworkWatcher::onlineChanged);

        QVERIFY(command("nm-state " + QByteArray::number(state)));
        if (online) {
            // Nothing to tell: still online.
            QVERIFY(!changed.wait(300));
            QVERIFY(network.isOnline());
            return;
        }
        QVERIFY(changed.wait(5000));
        // Taken out of the list, so that the first element in the check further down is the next
        // change, back to online.
        QCOMPARE(changed.takeFirst().value(0).toBool(), false);
        QVERIFY(!network.isOnline());

        QVERIFY(command("nm-state 70"));
        QVERIFY(changed.wait(5000));
        QCOMPARE(changed.takeFirst().value(0).toBool(), true);
        QVERIFY(network.isOnline());
    }
};

HALVIK_TEST_GUILESS_MAIN(TestSystemWatchers)
#include "tst_systemwatchers.moc"
