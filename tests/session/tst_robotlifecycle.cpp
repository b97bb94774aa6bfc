// The robot lifecycle on its own: a clock and a random source the test moves,
// no runner processes. What the window would do is what the signals ask for.

#include "session/backoff.h"
#include "session/robotlifecycle.h"
#include "testenv.h"

#include <QSignalSpy>
#include <QTest>

using halvik::session::Backoff;
using halvik::session::RobotLifecycle;
using halvik::session::RobotState;
using halvik::session::SignInState;

namespace {

// The workspace the tests work in. Those that need a second one name ws-2 themselves.
const QString ws = QStringLiteral("ws-1");

} // namespace

// Each test gets a fresh lifecycle from init(), makes the calls a window would make, and reads
// back states, due times and spied signals. Time stands still unless the test moves clock, and no
// event loop runs inside a test, so the test calls runDue() itself whenever something should fall
// due. Nothing answers startRobot or startSignIn either: to play an attempt on, the test follows
// with connectRequested or signInStarted, and then with how that attempt went.
class TestRobotLifecycle : public QObject
{
    Q_OBJECT

private:
    // Made in init() and deleted in cleanup(), so no waits, attempt counts or pending notices pass
    // from one test or data row to the next.
    RobotLifecycle* lc = nullptr;
    qint64 clock = 1000000;
    // Position inside the jitter range: 0.0 draws the shortest wait, 0.5 the exact middle. At 0.5
    // the waits are round numbers such as 2000 and 4000, which the tests compare exactly.
    double random = 0.5; // no jitter

    // Moves the time and then handles what is due, once. A long jump is a single runDue() at the
    // new time, not one for each deadline passed on the way. Tests that want time to pass
    // unnoticed add to clock directly.
    void advance(qint64 ms)
    {
        clock += ms;
        lc->runDue();
    }

    // A robot connected through its first runner.
    void connectRobot(const QString& id)
    {
        // The name already begins with "Robot", which is why the expected notices further down
        // read "Robot Robot r2 is connected again".
        lc->connectRequested(ws, id, QStringLiteral("Robot ") + id);
        lc->runnerConnected(ws, id);
    }

    // Runs the scheduled attempt of the robot: false when it was not due.
    bool attemptStarts(const QString& id)
    {
        // Spied only from here on, so a start asked for earlier cannot be taken for this one.
        QSignalSpy starts(lc, &RobotLifecycle::startRobot);
        // A negative time means no attempt is scheduled, for instance because one was already
        // asked for, or because the system is suspended.
        const qint64 at = lc->nextAttemptAt(ws, id);
        if (at < 0)
            return false;
        // The clock never goes backwards: if the attempt was due some time ago, the current time
        // is kept.
        clock = std::max(clock, at);
        lc->runDue();
        // Other robots can fall due in the same runDue(), so the signals are searched for this id
        // instead of looking at the first one.
        for (const QList<QVariant>& start : std::as_const(starts)) {
            if (start.at(1).toString() == id) {
                // Answers the signal as a window would. The empty name does not replace the one
                // given at the first connect: later notices still carry it.
                lc->connectRequested(ws, id, QString());
                return true;
            }
        }
        return false;
    }

private Q_SLOTS:
    void init()
    {
        lc = new RobotLifecycle;
        clock = 1000000;
        random = 0.5;
        // Both functions read the test's fields on every call, so a test changes the time or the
        // jitter just by assigning to clock or random. They capture this, which outlives the
        // lifecycle deleted in cleanup().
        lc->setClock([this] { return clock; });
        lc->setRandom([this] { return random; });
    }

    void cleanup()
    {
        delete lc;
        lc = nullptr;
    }

    // The middle wait is 2000 ms doubled per attempt, and the range runs from 20 % below it to 20
    // % above. The cap of 300000 applies before the jitter: attempt 8 has the middle 256000 and
    // may reach 307200, while attempt 9 would have 512000, is cut to 300000 and ranges from 240000
    // to 360000. Attempt 40 shows that doubling many times over does not overflow into a short or
    // negative wait.
    void backoffSchedule_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<qint64>("low");
        QTest::addColumn<qint64>("high");
        QTest::newRow("1") << 1 << qint64(1600) << qint64(2400);
        QTest::newRow("2") << 2 << qint64(3200) << qint64(4800);
        QTest::newRow("3") << 3 << qint64(6400) << qint64(9600);
        QTest::newRow("8") << 8 << qint64(204800) << qint64(307200);
        QTest::newRow("9: the cap") << 9 << qint64(240000) << qint64(360000);
        QTest::newRow("40: still the cap") << 40 << qint64(240000) << qint64(360000);
    }

    void backoffSchedule()
    {
        QFETCH(int, attempt);
        QFETCH(qint64, low);
        QFETCH(qint64, high);
        QCOMPARE(Backoff::delay(attempt, 0.0), low);
        QVERIFY(Backoff::delay(attempt, 0.999999) <= high);
        // The random value stays just below 1, so the upper end is approached but not hit. For the
        // cap, 240000 + 120000 * 0.999999 is about 359999.9, well within the 10 ms allowed here.
        QVERIFY(Backoff::delay(attempt, 0.999999) > high - 10);
        QCOMPARE(Backoff::delay(attempt, 0.5), (low + high) / 2);
    }

    // The waits the lifecycle itself draws grow, stop at the cap, and start
    // again at the first once the robot stayed connected for two minutes.
    void reconnectWaitsGrowAndResetAfterAStableConnection()
    {
        connectRobot(QStringLiteral("r1"));
        // The result says whether the lifecycle keeps the robot and will try again. It is true
        // here because the robot had been connected.
        QVERIFY(lc->runnerEnded(ws, QStringLiteral("r1"), 1, false));
        QList<qint64> waits;
        // Each round reads the pending wait, runs that attempt and lets it fail, which schedules
        // the next one. One wait is therefore still pending after the loop, and the
        // attemptStarts() below uses it up.
        for (int i = 0; i < 10; ++i) {
            waits.append(lc->nextAttemptAt(ws, QStringLiteral("r1")) - clock);
            QVERIFY(attemptStarts(QStringLiteral("r1")));
            QVERIFY(lc->runnerEnded(ws, QStringLiteral("r1"), 1, false));
        }
        // With the jitter at its middle these are the plain doublings from 2000 up to 256000; the
        // ninth would be 512000 and is held at 300000.
        QCOMPARE(waits,
                 (QList<qint64>{2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000}));

        // Connected a minute: still the long wait.
        QVERIFY(attemptStarts(QStringLiteral("r1")));
        lc->runnerConnected(ws, QStringLiteral("r1"));
        // Added to the clock without runDue(), so the time connected has to be worked out when the
        // runner ends, not by a tick in between.
        clock += 60000;
        QVERIFY(lc->runnerEnded(ws, QStringLiteral("r1"), 1, false));
        QCOMPARE(lc->nextAttemptAt(ws, QStringLiteral("r1")) - clock, 300000);
        // Connected two minutes: back to the first.
        QVERIFY(attemptStarts(QStringLiteral("r1")));
        lc->runnerConnected(ws, QStringLiteral("r1"));
        // Exactly the stable time, so the limit itself already counts as stable.
        clock += Backoff::stableMs;
        QVERIFY(lc->runnerEnded(ws, QStringLiteral("r1"), 1, false));
        QCOMPARE(lc->nextAttemptAt(ws, QStringLiteral("r1")) - clock, 2000);
        // The count starts over together with the wait: the pending attempt is number 1 again.
        QCOMPARE(lc->attempt(ws, QStringLiteral("r1")), 1);
    }

    void connectedRobotWhoseRunnerEndsComesBack()
    {
        QSignalSpy states(lc, &RobotLifecycle::robotStateChanged);
        QSignalSpy logged(lc, &RobotLifecycle::attemptLogged);
        QSignalSpy forgotten(lc, &RobotLifecycle::robotForgotten);
        QSignalSpy starts(lc, &RobotLifecycle::startRobot);
        connectRobot(QStringLiteral("r1"));
        QCOMPARE(lc->robotState(ws, QStringLiteral("r1")), RobotState::Connected);

        // The first wait becomes 2000 * 0.8 = 1600 ms and the second 4000 * 0.8 = 3200 ms.
        random = 0.0; // the shortest wait
        QVERIFY(lc->runnerEnded(ws, QStringLiteral("r1"), 1, false));
        QCOMPARE(lc->robotState(ws, QStringLiteral("r1")), RobotState::Reconnecting);
        // The robot stays held while it waits, although it has no runner at that moment.
        QVERIFY(lc->isHeld(ws, QStringLiteral("r1")));
        // The log rounds to the nearest second: 1600 ms reads as 2 s here, and 3200 ms as 3 s
        // below.
        QCOMPARE(logged.last().at(2).toString(),
                 QStringLiteral("Runner ended (exit code 1); reconnecting in 2 s, attempt 1"));
        // One millisecond early starts nothing; reaching the due time exactly does.
        advance(1599);
        QCOMPARE(starts.size(), 0);
        advance(1);
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts.first().at(1).toString(), QStringLiteral("r1"));
        // The attempt's runner fails before "connected": the next wait is longer.
        lc->connectRequested(ws, QStringLiteral("r1"), QString());
        // An attempt of a robot that is coming back does not show as Connecting. It stays
        // Reconnecting until its runner connects.
        QCOMPARE(lc->robotState(ws, QStringLiteral("r1")), RobotState::Reconnecting);
        // When the runner crashed, the log says so instead of giving the exit code.
        QVERIFY(lc->runnerEnded(ws, QStringLiteral("r1"), 0, true));
        QCOMPARE(logged.last().at(2).toString(),
                 QStringLiteral("Runner ended (crashed); reconnecting in 3 s, attempt 2"));
        QVERIFY(attemptStarts(QStringLiteral("r1")));
        lc->runnerConnected(ws, QStringLiteral("r1"));
        QCOMPARE(lc->robotState(ws, QStringLiteral("r1")), RobotState::Connected);

        QList<RobotState> seen;
        for (const QList<QVariant>& change : std::as_const(states))
            seen.append(change.at(2).value<RobotState>());
        // Four changes in all. The failed second attempt adds none, because the robot was
        // Reconnecting before and after it.
        QCOMPARE(seen, (QList<RobotState>{RobotState::Connecting, RobotState::Connected,
                                          RobotState::Reconnecting, RobotState::Connected}));
        // Runner ends never let the robot go.
        QCOMPARE(forgotten.size(), 0);
    }

    // A first connect that never reaches "connected" is the user's to retry.
    void firstConnectThatFailsGoesOffline()
    {
        QSignalSpy starts(lc, &RobotLifecycle::startRobot);
        lc->connectRequested(ws, QStringLiteral("r1"), QString());
        // False hands the robot back to the caller: nothing is scheduled, and ten minutes later
        // nothing has started.
        QVERIFY(!lc->runnerEnded(ws, QStringLiteral("r1"), 3, false));
        QCOMPARE(lc->robotState(ws, QStringLiteral("r1")), RobotState::Offline);
        advance(600000);
        QCOMPARE(starts.size(), 0);
    }

    // A remembered robot connected after a sign-in at logon: nobody is there
    // to try again, so its failing first runner is retried.
    void unattendedFirstConnectIsRetried()
    {
        QSignalSpy notices(lc, &RobotLifecycle::notificationRequested);
        // The last argument marks the connect as unattended, and that alone makes a first failure
        // count as one to retry.
        lc->connectRequested(ws, QStringLiteral("r1"), QString(), true);
        // Gives the answer before the runner ends, and it agrees with what runnerEnded() then
        // returns.
        QVERIFY(lc->retriesOnEnd(ws, QStringLiteral("r1")));
        QVERIFY(lc->runnerEnded(ws, QStringLiteral("r1"), 1, false));
        QCOMPARE(lc->robotState(ws, QStringLiteral("r1")), RobotState::Reconnecting);
        QVERIFY(attemptStarts(QStringLiteral("r1")));
        lc->runnerConnected(ws, QStringLiteral("r1"));
        QCOMPARE(lc->robotState(ws, QStringLiteral("r1")), RobotState::Connected);
        advance(600000);
        QCOMPARE(notices.size(), 0); // it was never announced as offline
        lc->connectRequested(ws, QStringLiteral("r2"), QString(), false);
        QVERIFY(!lc->retriesOnEnd(ws, QStringLiteral("r2")));
    }

    // The forgets column tells whether robotForgotten is expected. Of these four acts only
    // Disconnect emits it; the others end the wait but leave the robot among the remembered ones.
    void userActsDuringTheWaitCancelIt_data()
    {
        QTest::addColumn<QString>("act");
        QTest::addColumn<bool>("forgets");
        QTest::newRow("Disconnect") << QStringLiteral("disconnect") << true;
        QTest::newRow("Sign Out / Remove") << QStringLiteral("forget workspace") << false;
        QTest::newRow("Quit") << QStringLiteral("quit") << false;
        QTest::newRow("released") << QStringLiteral("release") << false;
    }

    void userActsDuringTheWaitCancelIt()
    {
        QFETCH(QString, act);
        QFETCH(bool, forgets);
        connectRobot(QStringLiteral("r1"));
        // r2 stays connected, so the count of reconnecting robots below must drop to zero because
        // of r1 alone.
        connectRobot(QStringLiteral("r2"));
        QVERIFY(lc->runnerEnded(ws, QStringLiteral("r1"), 1, false));
        QSignalSpy starts(lc, &RobotLifecycle::startRobot);
        QSignalSpy forgotten(lc, &RobotLifecycle::robotForgotten);
        QSignalSpy notices(lc, &RobotLifecycle::notificationRequested);
        if (act == QLatin1String("disconnect"))
            lc->userDisconnected(ws, QStringLiteral("r1"));
        else if (act == QLatin1String("forget workspace"))
            lc->forgetWorkspace(ws);
        else if (act == QLatin1String("quit"))
            lc->quit();
        else
            lc->released(ws, QStringLiteral("r1"));
        QCOMPARE(lc->robotState(ws, QStringLiteral("r1")), RobotState::Offline);
        QCOMPARE(lc->reconnectingCount(), 0);
        // An hour covers both the cancelled attempt and the offline notice that was pending for
        // the drop, so neither may show up late.
        advance(3600000);
        QCOMPARE(starts.size(), 0);
        QCOMPARE(notices.size(), 0);
        QCOMPARE(forgotten.size(), forgets ? 1 : 0);
        if (forgets) {
            QCOMPARE(forgotten.first().at(1).toString(), QStringLiteral("r1"));
            // True because r1 had connected before, even though it was only waiting when the user
            // disconnected it.
            QCOMPARE(forgotten.first().at(2).toBool(), true);
        }
    }

    // Only the user's Disconnect lets a robot go from the remembered ones,
    // and only one that connected is in the file.
    void rememberedRobotsChangeOnlyByTheUser()
    {
        QSignalSpy forgotten(lc, &RobotLifecycle::robotForgotten);
        connectRobot(QStringLiteral("r1"));
        for (int i = 0; i < 5; ++i) {
            // Goes through exit codes 0 to 4, crashed on every odd one. The robot does not connect
            // again in between, so after the first round these are failed attempts, and even a
            // plain exit with code 0 does not let it go.
            lc->runnerEnded(ws, QStringLiteral("r1"), i, i % 2);
            QVERIFY(attemptStarts(QStringLiteral("r1")));
        }
        lc->runnerEnded(ws, QStringLiteral("r1"), -1, false);
        QCOMPARE(forgotten.size(), 0);
        lc->userDisconnected(ws, QStringLiteral("r1"));
        QCOMPARE(forgotten.size(), 1);
        QCOMPARE(forgotten.at(0).at(2).toBool(), true);
        lc->connectRequested(ws, QStringLiteral("r2"), QString());
        lc->userDisconnected(ws, QStringLiteral("r2"));
        QCOMPARE(forgotten.size(), 2);
        // r2 never reached connected, so the signal says there is no remembered entry behind it.
        QCOMPARE(forgotten.at(1).at(2).toBool(), false);
    }

    void credentialFailureStopsTheWorkspaceOnce()
    {
        connectRobot(QStringLiteral("r1"));
        connectRobot(QStringLiteral("r2"));
        // Both robots are waiting when the refusal arrives. The refusal concerns the workspace, so
        // it has to stop r2 as well, whose attempt nobody has answered.
        lc->runnerEnded(ws, QStringLiteral("r1"), 1, false);
        lc->runnerEnded(ws, QStringLiteral("r2"), 1, false);
        QSignalSpy stopped(lc, &RobotLifecycle::signInStopped);
        QSignalSpy notices(lc, &RobotLifecycle::notificationRequested);
        QSignalSpy summary(lc, &RobotLifecycle::summaryChanged);
        QVERIFY(attemptStarts(QStringLiteral("r1")));
        lc->credentialFailure(ws, QStringLiteral("acme"), QStringLiteral("invalid password"));
        // The other robot's attempt is refused too: no second word.
        lc->credentialFailure(ws, QStringLiteral("acme"), QStringLiteral("invalid password"));
        QCOMPARE(lc->robotState(ws, QStringLiteral("r1")), RobotState::Stopped);
        QCOMPARE(lc->robotState(ws, QStringLiteral("r2")), RobotState::Stopped);
        QCOMPARE(lc->signInState(ws), SignInState::Stopped);
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(stopped.first().at(1).toString(), QStringLiteral("invalid password"));
        // The order is connected, reconnecting, stopped. The last one counts workspaces, not
        // robots: two robots are stopped here, yet it is 1.
        QCOMPARE(summary.last(), (QList<QVariant>{0, 0, 1}));
        QSignalSpy starts(lc, &RobotLifecycle::startRobot);
        QSignalSpy signIns(lc, &RobotLifecycle::startSignIn);
        advance(3600000);
        // A network that goes and comes back makes waiting attempts due at once, but a stopped
        // sign-in is not waiting and must stay stopped.
        lc->networkOnlineChanged(false);
        lc->networkOnlineChanged(true);
        advance(1);
        QCOMPARE(starts.size() + signIns.size(), 0);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(),
                 QStringLiteral("Workspace acme refused the sign-in; sign in again to reconnect its robots"));
        // An empty robot id: the notice is about the workspace as a whole.
        QCOMPARE(notices.first().at(2).toString(), QString());
        // Signing in by hand starts afresh.
        lc->signInStarted(ws, QString(), false);
        QCOMPARE(lc->signInStoppedCount(), 0);
    }

    void unattendedSignInIsRetriedAndAFormSignInIsNot()
    {
        QSignalSpy signIns(lc, &RobotLifecycle::startSignIn);
        // True marks the sign-in as unattended; a sign-in from the form passes false and is left
        // to the user when it ends.
        lc->signInStarted(ws, QStringLiteral("acme"), true);
        QList<qint64> waits;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(lc->signInEnded(ws));
            QCOMPARE(lc->signInState(ws), SignInState::Retrying);
            waits.append(lc->nextSignInAt(ws) - clock);
            advance(waits.last());
            QCOMPARE(signIns.size(), i + 1);
            // Starting the retry does not clear the attempt count, otherwise each wait would be
            // 2000. The lifecycle is given time only up to the due moment, so each round yields
            // exactly one startSignIn.
            lc->signInStarted(ws, QString(), true);
        }
        QCOMPARE(waits, (QList<qint64>{2000, 4000, 8000}));
        lc->signInListed(ws);
        QCOMPARE(lc->signInState(ws), SignInState::SignedIn);

        const QString other = QStringLiteral("ws-2");
        lc->signInStarted(other, QStringLiteral("globex"), false);
        QVERIFY(!lc->signInEnded(other));
        QCOMPARE(lc->signInState(other), SignInState::SignedOut);
        advance(3600000);
        // Still the three from the loop: neither the listed workspace nor the signed-out one asks
        // for another sign-in.
        QCOMPARE(signIns.size(), 3);
    }

    // A refusal while the network is down gets one more attempt, once the
    // network is back; a second refusal stops.
    void refusalWithoutNetworkWaitsForIt()
    {
        QSignalSpy signIns(lc, &RobotLifecycle::startSignIn);
        QSignalSpy stopped(lc, &RobotLifecycle::signInStopped);
        lc->networkOnlineChanged(false);
        lc->signInStarted(ws, QStringLiteral("acme"), true);
        lc->credentialFailure(ws, QString(),
                              QStringLiteral("dial tcp: lookup acme.halvik.app: no such host"));
        QCOMPARE(lc->signInState(ws), SignInState::Retrying);
        QCOMPARE(stopped.size(), 0);
        // While offline even an hour does not make the retry due; it waits for the network, not
        // for a time.
        advance(3600000);
        QCOMPARE(signIns.size(), 0);
        lc->networkOnlineChanged(true);
        lc->runDue();
        QCOMPARE(signIns.size(), 1);
        lc->signInStarted(ws, QString(), true);
        // The network is down again, just as at the first refusal, but the one extra attempt has
        // been spent. Without that limit, a flapping network could keep a refused sign-in going
        // for ever.
        lc->networkOnlineChanged(false);
        lc->credentialFailure(ws, QString(), QStringLiteral("no such host"));
        QCOMPARE(lc->signInState(ws), SignInState::Stopped);
        QCOMPARE(stopped.size(), 1);
    }

    void networkBackTriesWaitingOnesAtOnce()
    {
        connectRobot(QStringLiteral("r1"));
        for (int i = 0; i < 6; ++i) {
            lc->runnerEnded(ws, QStringLiteral("r1"), 1, false);
            QVERIFY(attemptStarts(QStringLiteral("r1")));
        }
        lc->runnerEnded(ws, QStringLiteral("r1"), 1, false);
        // The seventh wait is 2000 * 64 = 128000 ms. The clock does not move from here on, so any
        // start below can only come from the network change.
        QVERIFY(lc->nextAttemptAt(ws, QStringLiteral("r1")) - clock > 100000);
        lc->signInStarted(QStringLiteral("ws-2"), QString(), true);
        lc->signInEnded(QStringLiteral("ws-2"));
        QSignalSpy starts(lc, &RobotLifecycle::startRobot);
        QSignalSpy signIns(lc, &RobotLifecycle::startSignIn);
        lc->networkOnlineChanged(false);
        lc->runDue();
        QCOMPARE(starts.size(), 0);
        lc->networkOnlineChanged(true);
        lc->runDue();
        QCOMPARE(starts.size(), 1);
        QCOMPARE(signIns.size(), 1);
    }

    void sleepAndResume()
    {
        connectRobot(QStringLiteral("r1"));
        connectRobot(QStringLiteral("r2"));
        // r2 dropped on its own before the sleep, with a long wait ahead.
        for (int i = 0; i < 5; ++i) {
            lc->runnerEnded(ws, QStringLiteral("r2"), 1, false);
            QVERIFY(attemptStarts(QStringLiteral("r2")));
        }
        lc->runnerEnded(ws, QStringLiteral("r2"), 1, false);
        const int r2Attempts = lc->attempt(ws, QStringLiteral("r2"));
        QSignalSpy starts(lc, &RobotLifecycle::startRobot);
        QSignalSpy notices(lc, &RobotLifecycle::notificationRequested);
        lc->systemSuspending();
        QVERIFY(lc->runnerEnded(ws, QStringLiteral("r1"), 1, false));
        // While suspended the robot is kept but gets no due time; -1 stands until the system
        // resumes.
        QCOMPARE(lc->nextAttemptAt(ws, QStringLiteral("r1")), -1);
        advance(8 * 3600 * 1000); // a night
        QCOMPARE(starts.size(), 0);
        lc->systemResumed();
        lc->runDue();
        // Both start at once on waking, whatever was left of r2's wait.
        QCOMPARE(starts.size(), 2);
        lc->connectRequested(ws, QStringLiteral("r1"), QString());
        lc->connectRequested(ws, QStringLiteral("r2"), QString());
        lc->runnerConnected(ws, QStringLiteral("r2"));
        // r1's runner had not noticed yet; it ends within 30 s of the wake.
        advance(10000);
        QVERIFY(lc->runnerEnded(ws, QStringLiteral("r1"), 1, false));
        // An end this soon after waking is put down to the sleep: the next attempt is due
        // immediately, and the count stays 0 instead of moving on to a longer wait.
        QCOMPARE(lc->nextAttemptAt(ws, QStringLiteral("r1")), clock);
        QCOMPARE(lc->attempt(ws, QStringLiteral("r1")), 0);
        QVERIFY(attemptStarts(QStringLiteral("r1")));
        lc->runnerConnected(ws, QStringLiteral("r1"));
        // Leaves time for any notice still pending to go out before they are counted.
        advance(120000);
        // Only r2, told of before the sleep, is announced: back again.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), QStringLiteral("Robot Robot r2 is connected again"));
        QVERIFY(r2Attempts > 0);
    }

    void notificationsAreCoalesced()
    {
        QSignalSpy notices(lc, &RobotLifecycle::notificationRequested);
        for (const char* id : {"r1", "r2", "r3", "r4"})
            connectRobot(QString::fromLatin1(id));
        // r1..r3 drop within 5 s of each other; r4 later, alone.
        lc->runnerEnded(ws, QStringLiteral("r1"), 1, false);
        // The clock moves without runDue(), so no attempt starts between the drops. They happen at
        // 0, 4, 8 and 14 s: r1 and r3 are 8 s apart but joined through r2, while r4 comes 6 s
        // after r3 and stands alone.
        clock += 4000;
        lc->runnerEnded(ws, QStringLiteral("r2"), 1, false);
        clock += 4000;
        lc->runnerEnded(ws, QStringLiteral("r3"), 1, false);
        clock += 6000;
        lc->runnerEnded(ws, QStringLiteral("r4"), 1, false);
        // Every attempt fails; none of it notifies by itself.
        for (int i = 0; i < 40; ++i) {
            advance(1000);
            for (const char* id : {"r1", "r2", "r3", "r4"}) {
                const QString robot = QString::fromLatin1(id);
                // Reconnecting without a due time means the start has been asked for and awaits an
                // answer. The test answers and lets the attempt fail, which schedules the next.
                if (lc->robotState(ws, robot) == RobotState::Reconnecting &&
                    lc->nextAttemptAt(ws, robot) < 0) {
                    lc->connectRequested(ws, robot, QString());
                    lc->runnerEnded(ws, robot, 1, false);
                }
            }
        }
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("3 robots are offline; reconnecting"));
        QCOMPARE(notices.at(1).at(0).toString(), QStringLiteral("Robot Robot r4 is offline; reconnecting"));
        QCOMPARE(notices.at(1).at(2).toString(), QStringLiteral("r4"));

        // Back: r4 alone, then r1 and r2 together.
        lc->connectRequested(ws, QStringLiteral("r4"), QString());
        lc->runnerConnected(ws, QStringLiteral("r4"));
        // Longer than the 5 s in which notices are joined, so r4's return goes out before r1 and
        // r2 come back.
        advance(6000);
        lc->connectRequested(ws, QStringLiteral("r1"), QString());
        lc->runnerConnected(ws, QStringLiteral("r1"));
        clock += 1000;
        lc->connectRequested(ws, QStringLiteral("r2"), QString());
        lc->runnerConnected(ws, QStringLiteral("r2"));
        advance(6000);
        QCOMPARE(notices.size(), 4);
        QCOMPARE(notices.at(2).at(0).toString(), QStringLiteral("Robot Robot r4 is connected again"));
        QCOMPARE(notices.at(3).at(0).toString(), QStringLiteral("2 robots are connected again"));
    }

    // A robot back within 30 s is never announced, neither way.
    void quickReturnIsNotAnnounced()
    {
        QSignalSpy notices(lc, &RobotLifecycle::notificationRequested);
        connectRobot(QStringLiteral("r1"));
        lc->runnerEnded(ws, QStringLiteral("r1"), 1, false);
        QVERIFY(attemptStarts(QStringLiteral("r1")));
        lc->runnerConnected(ws, QStringLiteral("r1"));
        advance(600000);
        QCOMPARE(notices.size(), 0);
    }

    // Robots due together are started a few per slot.
    void manyRobotsDueTogetherStartInSlots()
    {
        // All fifty drop at the same time and without jitter, so all are due at exactly 2000 ms.
        for (int i = 0; i < 50; ++i) {
            connectRobot(QString::number(i));
            lc->runnerEnded(ws, QString::number(i), 1, false);
        }
        QSignalSpy starts(lc, &RobotLifecycle::startRobot);
        advance(2000);
        QCOMPARE(starts.size(), RobotLifecycle::maxStartsPerSlot);
        // The slot limit ends the loop if starts stop coming. With the first batch it allows ten
        // slots, so reaching fifty needs maxStartsPerSlot to be at least 5.
        for (int slot = 1; starts.size() < 50 && slot < 10; ++slot) {
            advance(RobotLifecycle::startSlotMs);
            QVERIFY(starts.size() <= (slot + 1) * RobotLifecycle::maxStartsPerSlot);
        }
        // Exactly fifty also shows that no robot was asked for twice, although none of the starts
        // was answered.
        QCOMPARE(starts.size(), 50);
    }

    void summaryCounts()
    {
        QSignalSpy summary(lc, &RobotLifecycle::summaryChanged);
        connectRobot(QStringLiteral("r1"));
        connectRobot(QStringLiteral("r2"));
        lc->runnerEnded(ws, QStringLiteral("r2"), 1, false);
        // One robot connected, one reconnecting, no stopped sign-in.
        QCOMPARE(summary.last(), (QList<QVariant>{1, 1, 0}));
        const qsizetype before = summary.size();
        lc->runDue(); // nothing changed: nothing said
        QCOMPARE(summary.size(), before);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
HALVIK_TEST_GUILESS_MAIN(TestRobotLifecycle)
#include "tst_robotlifecycle.moc"
