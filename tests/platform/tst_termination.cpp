/*
 * Raises real signals in the test's own process and checks that a platform::TerminationWatcher
 * turns them into one request, delivered through the event loop. The watcher must exist before a
 * signal is raised, as the default action of these signals ends the process.
 */
#include "platform/termination.h"
#include "testenv.h"

#include <QSignalSpy>

#include <csignal>

class TestTermination : public QObject
{
    Q_OBJECT

    static void (*handler(int signalNumber))(int)
    {
        // Given no new action, sigaction() just reports the handler in place.
        struct sigaction current = {};
        ::sigaction(signalNumber, nullptr, &current);
        return current.sa_handler;
    }

private Q_SLOTS:
    void signalBecomesRequest_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void signalBecomesRequest()
    {
        QFETCH(int, signalNumber);
        const auto before = handler(signalNumber);
        {
            platform::TerminationWatcher watcher;
            QSignalSpy spy(&watcher, &platform::TerminationWatcher::terminationRequested);
            ::raise(signalNumber);
            // raise() returns once the handler has run, so the request has to come from the event
            // loop, which runs here.
            QVERIFY(spy.wait());
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0).at(0).toInt(), signalNumber);
        }
        // The previous handler is back once the watcher is gone.
        QVERIFY(handler(signalNumber) == before);
    }

    void signalsTogetherMakeOneRequest()
    {
        platform::TerminationWatcher watcher;
        QSignalSpy spy(&watcher, &platform::TerminationWatcher::terminationRequested);
        ::raise(SIGHUP);
        ::raise(SIGTERM);
        QVERIFY(spy.wait());
        // Gives a second request the chance to show up before the count; the one that came carries
        // the first signal's number.
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), int(SIGHUP));

        // And the watcher keeps listening afterwards.
        ::raise(SIGINT);
        QVERIFY(spy.wait());
        QCOMPARE(spy.count(), 2);
    }
};

HALVIK_TEST_GUILESS_MAIN(TestTermination)
#include "tst_termination.moc"
