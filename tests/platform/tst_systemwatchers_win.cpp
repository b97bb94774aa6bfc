// The power watcher's filter fed the broadcasts Windows sends around a sleep,
// and the network watcher on whatever network list the system has.
#include "platform/network.h"
#include "platform/power.h"
#include "testenv.h"

#include <QAbstractEventDispatcher>
#include <QSignalSpy>

#include <windows.h>

Q_DECLARE_METATYPE(QList<int>)

class TestSystemWatchersWin : public QObject
{
    Q_OBJECT

    static void broadcast(int event)
    {
        MSG msg = {};
        msg.message = WM_POWERBROADCAST;
        msg.wParam = WPARAM(event);
        qintptr result = 0;
        // As Qt's window procedure hands a window's message to the filters.
        QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &msg, &result);
    }

private Q_SLOTS:
    void broadcasts_data()
    {
        QTest::addColumn<QList<int>>("events");
        QTest::addColumn<int>("suspending");
        QTest::addColumn<int>("resumed");
        QTest::newRow("sleep") << QList<int>{PBT_APMSUSPEND} << 1 << 0;
        QTest::newRow("sleep, unattended wake")
            << QList<int>{PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC} << 1 << 1;
        // With a user there, the automatic resume is followed by a second one.
        QTest::newRow("sleep, wake with a user")
            << QList<int>{PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND} << 1 << 1;
        QTest::newRow("only the user's resume") << QList<int>{PBT_APMSUSPEND, PBT_APMRESUMESUSPEND} << 1 << 1;
        QTest::newRow("two nights") << QList<int>{PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC, PBT_APMSUSPEND,
                                                  PBT_APMRESUMEAUTOMATIC}
                                    << 2 << 2;
        QTest::newRow("power source changed") << QList<int>{PBT_APMPOWERSTATUSCHANGE} << 0 << 0;
    }

    void broadcasts()
    {
        QFETCH(QList<int>, events);
        platform::PowerWatcher power;
        QVERIFY(power.isAvailable());
        QSignalSpy suspending(&power, &platform::PowerWatcher::suspending);
        QSignalSpy resumed(&power, &platform::PowerWatcher::resumed);
        for (int event : events)
            broadcast(event);
        QTEST(int(suspending.count()), "suspending");
        QTEST(int(resumed.count()), "resumed");
    }

    void otherMessagesPass()
    {
        platform::PowerWatcher power;
        QSignalSpy suspending(&power, &platform::PowerWatcher::suspending);
        MSG msg = {};
        msg.message = WM_TIMER;
        msg.wParam = PBT_APMSUSPEND;
        qintptr result = 0;
        QVERIFY(
            !QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &msg, &result));
        QCOMPARE(suspending.count(), 0);
    }

    void goneWatcherHearsNothing()
    {
        {
            platform::PowerWatcher power;
        }
        broadcast(PBT_APMSUSPEND); // no filter of a destroyed watcher left behind
    }

    void networkWithWhatTheSystemHas()
    {
        // The SDK's network list manager back end loads (under Wine too) and
        // answers at once; a watcher without one would still say online.
        platform::NetworkWatcher network;
        QVERIFY2(network.isAvailable(), "the networklistmanager plugin is missing");
        qInfo() << "online" << network.isOnline();
    }
};

HALVIK_TEST_MAIN(TestSystemWatchersWin)
#include "tst_systemwatchers_win.moc"
