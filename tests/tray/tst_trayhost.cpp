// Waiting for a tray host at logon: the wait ends as soon as a host is there,
// or after its limit, and the event loop runs meanwhile.

#include "testenv.h"
#include "tray/trayhost.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace std::chrono_literals;

class TestTrayHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostAlreadyThere()
    {
        int asked = 0;
        QVERIFY(trayhost::waitUntil([&] { return ++asked > 0; }, 10s, 50ms));
        QCOMPARE(asked, 1);
    }

    void hostComesUpWhileWaiting()
    {
        // The host "comes up" from the event loop: the wait must keep it running.
        bool host = false;
        QTimer::singleShot(150, this, [&] { host = true; });
        int asked = 0;
        QVERIFY(trayhost::waitUntil(
            [&] {
                ++asked;
                return host;
            },
            10s, 20ms));
        // Asked at each interval, not in a busy loop.
        QVERIFY2(asked < 100, qPrintable(QString::number(asked)));
    }

    void noHostUntilTheLimit()
    {
        int asked = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!trayhost::waitUntil(
            [&] {
                ++asked;
                return false;
            },
            300ms, 50ms));
        QVERIFY(elapsed.elapsed() >= 300);
        QVERIFY2(asked <= 10, qPrintable(QString::number(asked)));
    }
};

HALVIK_TEST_MAIN(TestTrayHost)
#include "tst_trayhost.moc"
