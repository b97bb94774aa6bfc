// The connect window driving real runner processes (the simulator in
// scenario mode): sign-in, robot rows, the agent, connecting, disconnecting,
// runners that fail or end, lock mode restarts and quitting.

#include "windowfixture.h"

#include <algorithm>

#include <QSignalSpy>

#include "session/backoff.h"

using Probe = ConnectDialogProbe;

namespace {

// Drives the window with simulator processes and checks the result from three sides: the widgets,
// the simulator's record of starts and stdin lines, and the stored credentials file. init() sets a
// scenario in which a runner takes the password, lists robots and connects the one chosen; a test
// that needs another course replaces it before signing in. Each test opens the window itself,
// because the window reads the credentials file when it is built. Processes run on their own
// clocks, so what they cause is awaited by polling, and saves are waited for before the file is
// read.
const QString address = QStringLiteral("acme.halvik.app");
const QString identity = QStringLiteral("me@acme.example");
const QString password = QStringLiteral("secret77");

// A null row or a label without the property counts as not connected, so this can be polled before
// the robots are listed.
bool rowConnected(TreeItem* row)
{
    return row && row->nameLabel->property("connected").toBool();
}

} // namespace

// Qt Test runs init() and cleanup() around each data row too, so every row has a simulator and a
// window of its own.
class TestLifecycle : public QObject
{
    Q_OBJECT

private:
    // Made in init() and deleted last in cleanup(), after the window whose processes it plays.
    SimulatorFixture* sim = nullptr;
    // Null until the test calls openWindow(), so cleanup() also copes with a test that ended
    // before that.
    ConnectDialog* window = nullptr;

    // Stored entries written before this call are in the window at once; those written after it
    // need Probe::loadWorkspaces().
    void openWindow() { window = new ConnectDialog(nullptr); }

    // Fills the shown sign-in form and presses "Sign In".
    void submitForm(Workspace* ws)
    {
        // Works on the form of the given workspace and returns without waiting. A failed QVERIFY
        // here leaves only this helper: the test is marked as failed, but its caller goes on.
        Session* s = Probe::signIn(ws);
        s->workspaceEdit->setText(address);
        s->usernameEdit->setText(identity);
        s->passwordEdit->setText(password);
        QVERIFY(s->signInButton->isEnabled());
        s->signInButton->click();
    }

    // Signs the shown workspace in through the form and waits for its robots.
    Workspace* signedIn()
    {
        // Needs an open window. The sign-out action turning enabled is taken as the sign that the
        // robots were listed; after ten seconds without it the result is null, which callers must
        // check.
        Workspace* ws = Probe::current(window);
        submitForm(ws);
        const bool listed = QTest::qWaitFor([ws] { return ws->signOutAction->isEnabled(); }, 10000);
        return listed ? ws : nullptr;
    }

    // Connects a robot from its row; the row once its runner reports "connected".
    TreeItem* connectedRow(Workspace* ws, const QString& id)
    {
        // The row must exist already, as it is used without a check. A null result means that
        // "connected" did not come in time, not that the row is missing.
        TreeItem* row = Probe::row(ws, id);
        row->actConnect->activate(QAction::Trigger);
        return QTest::qWaitFor([row] { return rowConnected(row); }, 10000) ? row : nullptr;
    }

private Q_SLOTS:
    void init()
    {
        sim = new SimulatorFixture;
        // The simulator's runner gets the password it should be answered, so a test that signs in
        // with another one must set its own scenario.
        sim->setScenario(QStringLiteral("runner"), connectingRunner(password));
    }

    void cleanup()
    {
        // The order matters: dialogs go first, then exit() stops the runners while the window
        // still exists, and only then is the window deleted.
        closeAllDialogs();
        if (window) {
            window->exit();
            delete window;
            window = nullptr;
        }
        // Deletions put off with deleteLater() would otherwise wait for an event loop and could
        // run after the simulator is gone. A null receiver covers every object.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete sim;
        sim = nullptr;
    }

    void signInListsRobotsAndStartsTheAgentOnce()
    {
        openWindow();
        Workspace* ws = Probe::current(window);
        Session* s = Probe::signIn(ws);
        submitForm(ws);
        // While the sign-in runs the button is disabled and has no text; both must be back once
        // the robots are listed.
        QVERIFY(!s->signInButton->isEnabled());
        QVERIFY(s->signInButton->text().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(ws->signOutAction->isEnabled(), 10000);

        // With true only the visible rows are returned, with false the hidden ones too. The item
        // with the empty id is the tree's first child and is hidden once robots are listed.
        QCOMPARE(Probe::rowIds(ws, true), (QStringList{"r1", "r2", "r3"}));
        QCOMPARE(Probe::rowIds(ws, false), (QStringList{"", "r1", "r2", "r3"}));
        // A signed-in workspace cannot be removed; it has to be signed out first.
        QVERIFY(!ws->removeAction->isEnabled());
        QCOMPARE(Probe::shownPage(window), s->noRobotsPage);
        QVERIFY(Probe::tabBar(window)->isVisible());
        QCOMPARE(Probe::workspaceButton(ws)->text(), QStringLiteral("AC"));
        QCOMPARE(Probe::workspaceButton(ws)->toolTip(), QStringLiteral("Acme"));
        QCOMPARE(Probe::connectedWorkspace(window, address), ws);
        QVERIFY(s->signInButton->isEnabled());
        QCOMPARE(s->signInButton->text(), QStringLiteral("Sign In"));
        QVERIFY(!rowConnected(Probe::row(ws, QStringLiteral("r1"))));

        const QList<QJsonObject> runners =
            sim->events(QStringLiteral("start"), QStringLiteral("halvik-pavrel"));
        QCOMPARE(runners.size(), 1);
        // The whole command line is compared, which also shows that the password is not on it: it
        // goes over stdin, as checked further down.
        QCOMPARE(SimulatorFixture::args(runners.first()),
                 (QStringList{"connect", "-i", identity, "-w", address, "--stdin", "--remember", "-s"}));
        // The start is recorded by the agent's own process, so it may show up some time after the
        // robots are listed.
        QTRY_COMPARE(sim->events(QStringLiteral("start"), QStringLiteral("halvik-agent")).size(), 1);
        const QJsonObject agent =
            sim->events(QStringLiteral("start"), QStringLiteral("halvik-agent")).first();
        // The agent gets the same identity and address but neither "--remember" nor "-s".
        QCOMPARE(SimulatorFixture::args(agent),
                 (QStringList{"connect", "-i", identity, "-w", address, "--stdin"}));
        QTRY_COMPARE(sim->events(QStringLiteral("stdin"), QStringLiteral("halvik-agent")).size(), 1);

        // The sign-in runner was answered the password and nothing else, then ended.
        const QList<QJsonObject> answers =
            sim->events(QStringLiteral("stdin"), QStringLiteral("halvik-pavrel"));
        // A robot runner would be sent the chosen robot's id as a second line; the sign-in runner
        // must not be, or it would connect a robot.
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first().value(QLatin1String("line")).toString(), password);
        const qint64 runnerPid = runners.first().value(QLatin1String("pid")).toInteger();
        QTRY_VERIFY(!SimulatorFixture::alive(runnerPid));
        // The agent outlives the sign-in runner and stays up for as long as the workspace is
        // signed in.
        QVERIFY(SimulatorFixture::alive(agent.value(QLatin1String("pid")).toInteger()));
    }

    // Stored values longer than the form lets anyone type reach the runner
    // whole: on its command line and as the password answered.
    void longStoredValuesReachTheRunnerWhole()
    {
        // The three values come to 151, 163 and 154 characters: 140 + 11, 150 + 13, and 154.
        const QString longAddress = QString(140, QLatin1Char('w')) + QStringLiteral(".halvik.app");
        const QString longIdentity = QString(150, QLatin1Char('i')) + QStringLiteral("@acme.example");
        const QString longPassword = QString(154, QLatin1Char('p'));
        // The scenario has to expect the long password, or the default one would refuse even a
        // correct answer.
        sim->setScenario(QStringLiteral("long"), connectingRunner(longPassword));
        // Stored in the file rather than set in the form, since the form's own limits are what the
        // values must get past.
        sim->writeCredentials({{longAddress, longIdentity, longPassword, {}}});
        openWindow();
        Workspace* ws = Probe::current(window);
        Session* s = Probe::form(window, ws);
        QVERIFY(s->signInButton->isEnabled());
        s->signInButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(ws->signOutAction->isEnabled(), 10000);

        const QList<QJsonObject> runners =
            sim->events(QStringLiteral("start"), QStringLiteral("halvik-pavrel"));
        QCOMPARE(runners.size(), 1);
        // Only the first five arguments matter here; the flags after the address are covered by
        // the sign-in test.
        QCOMPARE(SimulatorFixture::args(runners.first()).mid(0, 5),
                 (QStringList{"connect", "-i", longIdentity, "-w", longAddress}));
        const QList<QJsonObject> answers =
            sim->events(QStringLiteral("stdin"), QStringLiteral("halvik-pavrel"));
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first().value(QLatin1String("line")).toString(), longPassword);
    }

    // A long list at auto-start: only so many sign-ins run at once, the others
    // start in list order as earlier ones finish, and all end signed in.
    void autoStartSignsInAFewAtATime()
    {
        QStringList steps = connectingRunner(password);
        // The pause holds each sign-in open, so that the first ones overlap and the limit is
        // really reached.
        steps.insert(2, QStringLiteral("sleep 300"));
        sim->setScenario(QStringLiteral("slow"), steps);
        openWindow();
        QList<CredentialFixture> stored;
        QStringList addresses;
        // Five more than may run at once, so some sign-ins must wait for an earlier one to finish.
        const int count = ConnectDialog::maxConcurrentSignIns + 5;
        for (int i = 0; i < count; ++i) {
            // The number is padded to two digits: i = 3 gives "ws03.halvik.app". Each address is
            // different, so it can stand for its workspace in the lists compared below.
            addresses.append(QStringLiteral("ws%1.halvik.app").arg(i, 2, 10, QLatin1Char('0')));
            stored.append({addresses.last(), identity, password, {}});
        }
        // The window was opened with no entries, so these reach it only through loadWorkspaces(),
        // whose true asks for the auto-start.
        sim->writeCredentials(stored);
        Probe::loadWorkspaces(window, true);

        // Checked before the event loop has turned: the first batch starts inside
        // loadWorkspaces(), and the rest are held back there.
        QCOMPARE(Probe::signInsRunning(window), ConnectDialog::maxConcurrentSignIns);
        // The first workspace is the blank one the window opened with; it has no entry and never
        // signs in.
        const QList<Workspace*> all = Probe::workspaces(window).mid(1);
        // The order in which the workspaces' sign-ins began, as seen between
        // turns of the event loop (several in one turn count in list order).
        QStringList begun;
        int most = 0;
        // Takes one sample of the state. A workspace has login info once its sign-in has begun,
        // and each address is noted only the first time, so the list keeps the order of starting.
        const auto look = [&] {
            most = qMax(most, Probe::signInsRunning(window));
            for (Workspace* ws : all) {
                if (ws->loginInfo() && !begun.contains(ws->loginInfo()->workspace))
                    begun.append(ws->loginInfo()->workspace);
            }
        };
        // Sampled once by hand, before any runner could finish, so that the first batch is
        // recorded on its own.
        look();
        QCOMPARE(begun, addresses.mid(0, ConnectDialog::maxConcurrentSignIns));
        // The condition is called again and again while events are processed, which makes it the
        // place to sample from. It ends when every stored workspace can be signed out.
        QVERIFY(QTest::qWaitFor(
            [&] {
                look();
                return std::all_of(all.begin(), all.end(),
                                   [](Workspace* ws) { return ws->signOutAction->isEnabled(); });
            },
            30000));
        // Equality checks both directions: the limit was reached, and no sample saw more than
        // that.
        QCOMPARE(most, ConnectDialog::maxConcurrentSignIns);
        QCOMPARE(begun, addresses);
        // One runner per workspace. No robots are remembered here, so none of the starts can be a
        // robot's.
        QCOMPARE(sim->events(QStringLiteral("start"), QStringLiteral("halvik-pavrel")).size(), count);
    }

    // Auto-start signs every stored workspace in; remembered robots connect
    // again in the remembered order.
    void autoStartReconnectsRememberedRobotsInOrder()
    {
        openWindow();
        // The remembered order, r3 before r1, differs from the order of the listing, so the check
        // below can tell which of the two was kept. The simulator does not list "gone".
        sim->writeCredentials({{address, identity, password, {"r3", "gone", "r1"}},
                               {QStringLiteral("beta.halvik.app"), identity, password, {}}});
        // Set up before loading, so that no signal from the auto-start is missed.
        QSignalSpy connected(window, &ConnectDialog::connected);
        Probe::loadWorkspaces(window, true);

        const QList<Workspace*> all = Probe::workspaces(window);
        // The blank workspace from opening the window plus the two stored ones.
        QCOMPARE(all.size(), 3);
        Workspace* acme = all.at(1);
        Workspace* beta = all.at(2);
        // The last workspace loaded is the one shown.
        QCOMPARE(Probe::current(window), beta);
        QTRY_VERIFY_WITH_TIMEOUT(acme->signOutAction->isEnabled() && beta->signOutAction->isEnabled(), 10000);

        // An id the account no longer lists is dropped.
        QCOMPARE(acme->robots, (QStringList{"r3", "r1"}));
        QTRY_VERIFY_WITH_TIMEOUT(rowConnected(Probe::row(acme, QStringLiteral("r3"))) &&
                                     rowConnected(Probe::row(acme, QStringLiteral("r1"))),
                                 10000);
        // r2 is listed but was not remembered, so auto-start must leave it alone.
        QVERIFY(!rowConnected(Probe::row(acme, QStringLiteral("r2"))));

        QStringList picked;
        // Sign-in runners and robot runners are the same program, so their lines come mixed.
        // Leaving out the password answers keeps the robot ids, one from each robot runner.
        for (const QJsonObject& line :
             sim->events(QStringLiteral("stdin"), QStringLiteral("halvik-pavrel"))) {
            if (line.value(QLatin1String("line")).toString() != password)
                picked.append(line.value(QLatin1String("line")).toString());
        }
        // Each runner answers on its own clock; which one picks first is theirs.
        picked.sort();
        QCOMPARE(picked, (QStringList{"r1", "r3"}));
        // One agent for each signed-in workspace, not for each robot.
        QTRY_COMPARE(sim->events(QStringLiteral("start"), QStringLiteral("halvik-agent")).size(), 2);
        // The signal comes once for each robot connected, here r3 and r1; beta has none. Its first
        // argument is the workspace's name.
        QCOMPARE(connected.size(), 2);
        QCOMPARE(connected.first().first().toString(), QStringLiteral("Acme"));
    }

    // A later listing (e.g. from a robot's runner whose id is gone) neither
    // duplicates rows nor brings hidden ones back, nor starts another agent.
    void secondListingAddsNoDuplicates()
    {
        openWindow();
        Workspace* ws = signedIn();
        QVERIFY(ws);
        Session* s = Probe::signIn(ws);

        // This listing leaves out r1 and r3 and brings in r4: the two rows are hidden rather than
        // removed, and r4 is added at the end.
        Probe::robotsListed(window, s, {new RobotInfo("r2", "Robot Two"), new RobotInfo("r4", "Robot Four")});
        QCOMPARE(Probe::rowIds(ws, false), (QStringList{"", "r1", "r2", "r3", "r4"}));
        QCOMPARE(Probe::rowIds(ws, true), (QStringList{"r2", "r4"}));

        // Lists r1 again, which is hidden by now, and r4 twice. Neither changes the rows: r1 stays
        // hidden and r4 keeps its single row.
        Probe::robotsListed(window, s,
                            {new RobotInfo("r1", "Robot One"), new RobotInfo("r2", "Robot Two"),
                             new RobotInfo("r4", "Robot Four"), new RobotInfo("r4", "Robot Four again")});
        QCOMPARE(Probe::rowIds(ws, false), (QStringList{"", "r1", "r2", "r3", "r4"}));
        QCOMPARE(Probe::rowIds(ws, true), (QStringList{"r2", "r4"}));
        // One agent, however slowly programs start (Wine), and no second.
        QTRY_COMPARE_WITH_TIMEOUT(sim->events(QStringLiteral("start"), QStringLiteral("halvik-agent")).size(),
                                  1, 10000);
        // Gives an unwanted second agent time to start; the wait above ends as soon as the first
        // is recorded.
        QTest::qWait(200);
        QCOMPARE(sim->events(QStringLiteral("start"), QStringLiteral("halvik-agent")).size(), 1);
    }

    void disconnectForgetsTheRobotButQuitKeepsTheFile()
    {
        // Written before the window opens, so the form is filled already and a click on the button
        // is enough. The two remembered robots then connect without being chosen.
        sim->writeCredentials({{address, identity, password, {"r1", "r2"}}});
        openWindow();
        Workspace* ws = Probe::current(window);
        Probe::signIn(ws)->signInButton->click();
        TreeItem* r1 = nullptr;
        TreeItem* r2 = nullptr;
        // The row is looked up again at each poll, because it does not exist until the robots are
        // listed.
        QTRY_VERIFY_WITH_TIMEOUT((r1 = Probe::row(ws, QStringLiteral("r1"))) && rowConnected(r1), 10000);
        QTRY_VERIFY_WITH_TIMEOUT((r2 = Probe::row(ws, QStringLiteral("r2"))) && rowConnected(r2), 10000);
        Session* s1 = ws->sessions.value(QStringLiteral("r1"));
        QVERIFY(s1 && s1->connected);
        // A robot signs in with the workspace's values; a sign-in form of its
        // own, never shown, would cost a page of widgets for every robot.
        QVERIFY(!s1->connectPage);
        // Taken now, since the runner cannot be asked for it once Disconnect has let the session
        // go.
        const qint64 pid1 = s1->runner->processId();
        QVERIFY(pid1 > 0);

        r1->actDisconnect->activate(QAction::Trigger);
        // The session goes; if r1's row is still the chosen one, choosing it
        // again builds a fresh, offline one.
        Session* after = ws->sessions.value(QStringLiteral("r1"));
        // The old pointer is only compared and never followed, as its session may be deleted by
        // now.
        QVERIFY(after != s1);
        QVERIFY(!after || !after->connected);
        QVERIFY(!rowConnected(r1));
        QVERIFY(r1->actConnect->isEnabled());
        QVERIFY(!r1->actDisconnect->isEnabled());
        // The window's own list changes at once; the file follows with the save that is waited for
        // next.
        QCOMPARE(ws->robots, QStringList{"r2"});
        QVERIFY(Probe::waitForSaves(window));
        QCOMPARE(SimulatorFixture::rememberedRobots(address), QStringList{"r2"});
        QTRY_VERIFY(!SimulatorFixture::alive(pid1));

        // Quitting stops everything and leaves the file as it was.
        const QByteArray before = SimulatorFixture::credentialsBytes();
        QTRY_COMPARE(sim->startedPids().size(), 4); // sign-in runner, agent, two robots
        // Includes r1's runner, which has ended already; the loop below accepts that.
        const QList<qint64> pids = sim->startedPids();
        window->exit();
        // Quitting must not count as a disconnect: r2 was still connected and has to be remembered
        // at the next start.
        QCOMPARE(SimulatorFixture::credentialsBytes(), before);
        for (qint64 pid : pids)
            QTRY_VERIFY2(!SimulatorFixture::alive(pid), qPrintable(QString::number(pid)));
    }

    // A connected robot whose runner ends by itself is not let go: it waits,
    // amber, and its next runner connects it again; the file stays as it was.
    void runnerEndingAfterConnectedReconnects()
    {
        QStringList steps = connectingRunner(password);
        // The runner's last step would keep it running after "connected"; the pause lets the
        // window see that state before the runner ends.
        steps.replace(steps.size() - 1, QStringLiteral("sleep 200"));
        // Counts its passes in a file, as each run is a new process. The first run to get here
        // exits with 1; the next is past the limit of 1 and goes on to "hang", so the second
        // connection lasts.
        steps.append(QStringLiteral("upto ") + QDir::home().filePath(QStringLiteral("passes")) +
                     QStringLiteral(" 1 exit 1"));
        steps.append(QStringLiteral("hang"));
        sim->setScenario(QStringLiteral("ending"), steps);
        sim->writeCredentials({{address, identity, password, {"r2"}}});
        const QByteArray before = SimulatorFixture::credentialsBytes();
        openWindow();
        Workspace* ws = Probe::current(window);
        // Both spies come before the click, so that they hold the signals from the very first
        // connection on.
        QSignalSpy connected(window, &ConnectDialog::connected);
        QSignalSpy summary(window, &ConnectDialog::robotSummaryChanged);
        Probe::signIn(ws)->signInButton->click();

        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);
        TreeItem* r2 = Probe::row(ws, QStringLiteral("r2"));
        Session* s2 = ws->sessions.value(QStringLiteral("r2"));
        QTRY_VERIFY_WITH_TIMEOUT(r2->nameLabel->property("reconnecting").toBool(), 10000);
        // The session and its log page stay; the row acts as a connected one.
        QCOMPARE(ws->sessions.value(QStringLiteral("r2")), s2);
        QVERIFY(s2->connected);
        QVERIFY(r2->actDisconnect->isEnabled());
        QVERIFY(!r2->actConnect->isEnabled());
        QVERIFY(r2->nameLabel->toolTip().startsWith(QStringLiteral("Reconnecting; next attempt at ")));
        QCOMPARE(ws->robots, QStringList{"r2"});
        // The three numbers count the robots that are connected, waiting to reconnect, and stopped
        // after a refusal. Here r2 is the one waiting.
        QCOMPARE(summary.last(), (QList<QVariant>{0, 1, 0}));

        // Connecting again sends the same signal a second time, which makes the count the sign
        // that the next runner got through.
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, 10000);
        QVERIFY(rowConnected(r2));
        QVERIFY(!r2->nameLabel->property("reconnecting").toBool());
        // The same session is used again, so its log page goes on across the two runners.
        QCOMPARE(ws->sessions.value(QStringLiteral("r2")), s2);
        QCOMPARE(summary.last(), (QList<QVariant>{1, 0, 0}));
        QVERIFY(Probe::waitForSaves(window));
        // Neither the loss nor the reconnect may change what is remembered.
        QCOMPARE(SimulatorFixture::credentialsBytes(), before);
    }

    // A reconnect attempt whose credentials are refused stops the
    // workspace's attempts: told once, the robot offline but remembered.
    void refusedReconnectStopsTheAttempts()
    {
        // The start of the path for the counter files, which carry the number of runs from one
        // process to the next.
        const QString counters = QDir::home().filePath(QStringLiteral("refuse"));
        QStringList steps = connectingRunner(password);
        // The fourth run is refused: after the sign-in, the agent (which plays
        // the scenario too) and the robot's first, its second.
        steps.insert(
            2, QStringLiteral("after ") + counters + QStringLiteral("-1 3 ") +
                   QStringLiteral(R"(emit {"status":"connecting","level":"error","msg":"account locked"})"));
        steps.insert(3, QStringLiteral("after ") + counters + QStringLiteral("-2 3 exit 1"));
        // Makes the robot's first runner end soon after it connected, which is what starts a
        // reconnect attempt.
        steps.replace(steps.size() - 1, QStringLiteral("sleep 100"));
        steps.append(QStringLiteral("exit 1"));
        sim->setScenario(QStringLiteral("refuse"), steps);
        sim->writeCredentials({{address, identity, password, {"r1"}}});
        const QByteArray before = SimulatorFixture::credentialsBytes();
        openWindow();
        Workspace* ws = Probe::current(window);
        QSignalSpy summary(window, &ConnectDialog::robotSummaryChanged);
        QSignalSpy notices(window, &ConnectDialog::notificationRequested);
        Probe::signIn(ws)->signInButton->click();
        // The robot has moved from waiting to stopped, the third count.
        QTRY_VERIFY_WITH_TIMEOUT(!summary.isEmpty() && summary.last() == (QList<QVariant>{0, 0, 1}), 15000);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(1).toString(), ws->uuid());
        // The robot id is empty because the notification is about the workspace, whose credentials
        // were refused. showSessionOf() takes an empty id in the same way.
        QCOMPARE(notices.first().at(2).toString(), QString());
        TreeItem* r1 = Probe::row(ws, QStringLiteral("r1"));
        QVERIFY(!rowConnected(r1));
        QVERIFY(!r1->nameLabel->property("reconnecting").toBool());
        QTRY_VERIFY(r1->actConnect->isEnabled());
        // Being refused is not the same as the user's Disconnect, so r1 stays in the list.
        QCOMPARE(ws->robots, QStringList{"r1"});
        // Nobody to answer a dialog: the notification tells it.
        QVERIFY(visibleDialogs().isEmpty());
        const qsizetype starts = sim->startedPids().size();
        // Waits past the longest second delay, with half a second to spare; an attempt still
        // planned would show up as another start.
        QTest::qWait(int(halvik::session::Backoff::delay(2, 1.0)) + 500);
        QCOMPARE(sim->startedPids().size(), starts);
        QVERIFY(Probe::waitForSaves(window));
        QCOMPARE(SimulatorFixture::credentialsBytes(), before);
    }

    // A notification's click: the window on the robot's log page, or on the
    // sign-in form of a workspace that is not signed in.
    void showSessionOfOpensTheRobotsLog()
    {
        sim->writeCredentials({{address, identity, password, {"r1"}}});
        openWindow();
        Workspace* ws = Probe::current(window);
        Probe::signIn(ws)->signInButton->click();
        TreeItem* r1 = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((r1 = Probe::row(ws, QStringLiteral("r1"))) && rowConnected(r1), 10000);
        Workspace* other = Probe::addWorkspace(window);
        // Another workspace has to be in front, so that the call below must switch back to the
        // robot's.
        Probe::showWorkspace(window, other);
        QCOMPARE(Probe::current(window), other);

        window->showSessionOf(ws->uuid(), QStringLiteral("r1"));
        QCOMPARE(Probe::current(window), ws);
        Session* s1 = ws->sessions.value(QStringLiteral("r1"));
        QVERIFY(s1 && s1->logsPage);
        QCOMPARE(Probe::shownPage(window), s1->logsPage);
        QVERIFY(window->isVisible());

        // The empty id asks for the workspace itself. This one is not signed in, so its sign-in
        // form is shown.
        window->showSessionOf(other->uuid(), QString());
        QCOMPARE(Probe::current(window), other);
        QCOMPARE(Probe::shownPage(window), Probe::signIn(other)->connectPage);
    }

    // The user's Disconnect while the robot waits ends the attempts and lets
    // the robot go from the file.
    void disconnectWhileReconnectingStopsTheAttempts()
    {
        QStringList steps = connectingRunner(password);
        // With no counter in the scenario, every robot runner connects and then ends, so r1 and r2
        // both keep returning to the waiting state.
        steps.replace(steps.size() - 1, QStringLiteral("sleep 100"));
        steps.append(QStringLiteral("exit 1"));
        sim->setScenario(QStringLiteral("ending"), steps);
        sim->writeCredentials({{address, identity, password, {"r1", "r2"}}});
        openWindow();
        Workspace* ws = Probe::current(window);
        Probe::signIn(ws)->signInButton->click();
        TreeItem* r2 = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((r2 = Probe::row(ws, QStringLiteral("r2"))) &&
                                     r2->nameLabel->property("reconnecting").toBool(),
                                 10000);
        Session* s2 = ws->sessions.value(QStringLiteral("r2"));
        // r2 has no running process at this moment; what Disconnect has to stop is the planned
        // attempt.
        r2->actDisconnect->activate(QAction::Trigger);
        // Choosing the row again may build a fresh, offline session.
        Session* after = ws->sessions.value(QStringLiteral("r2"));
        QVERIFY(after != s2);
        // Either no session is left or a fresh one with no runner; both mean that nothing goes on
        // for r2.
        QVERIFY(!after || (!after->connected && !after->runner));
        QVERIFY(!r2->nameLabel->property("reconnecting").toBool());
        QVERIFY(!rowConnected(r2));
        QTRY_VERIFY(r2->actConnect->isEnabled());
        QCOMPARE(ws->robots, QStringList{"r1"});
        QVERIFY(Probe::waitForSaves(window));
        QCOMPARE(SimulatorFixture::rememberedRobots(address), QStringList{"r1"});
        const qsizetype starts = sim->startedPids().size();
        // Longer than the first wait with its jitter: r1 is tried again, r2 not.
        QTest::qWait(int(halvik::session::Backoff::delay(1, 1.0)) + 500);
        // Asked after the wait, so an attempt left over from before the Disconnect would have
        // changed the state by now.
        QCOMPARE(window->robotLifecycle()->robotState(ws->uuid(), QStringLiteral("r2")),
                 halvik::session::RobotState::Offline);
        // r1 was tried again in the same time, which shows that the wait was long enough for r2's
        // silence to mean something.
        QVERIFY(sim->startedPids().size() > starts);
        after = ws->sessions.value(QStringLiteral("r2"));
        QVERIFY(!after || (!after->connected && !after->runner));
    }

    void refusedSignInReportsOncePerOpenDialog()
    {
        // The runner shows its failure twice, first by the error line and then by exiting with 1.
        // Together they may bring only one dialog. "read" takes whatever answer comes.
        sim->setScenario(
            QStringLiteral("refused"),
            {QStringLiteral(R"(emit {"status":"waiting_input","msg":"Password"})"), QStringLiteral("read"),
             QStringLiteral(R"(emit {"status":"connecting","level":"error","msg":"bad password"})"),
             QStringLiteral("sleep 100"), QStringLiteral("exit 1")});
        openWindow();
        Workspace* ws = Probe::current(window);
        Session* s = Probe::signIn(ws);
        submitForm(ws);
        QTRY_COMPARE_WITH_TIMEOUT(visibleDialogs().size(), 1, 10000);
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_title"), QStringLiteral("Connection failed"));
        // The runner's own words come under the dialog's: the one sign of a
        // refusal covers a wrong password and an unreachable server alike.
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_text"),
                 QStringLiteral("Please check your credentials and try again.\n\nbad password"));
        QVERIFY(s->signInButton->isEnabled());
        QCOMPARE(s->signInButton->text(), QStringLiteral("Sign In"));
        // After a refusal the workspace still counts as not signed in.
        QVERIFY(!ws->signOutAction->isEnabled());

        // With another message up, the next refusal only resets the form.
        window->showMessageDialog(DialogIcon::Error, QStringLiteral("Not Found"), QStringLiteral("x"));
        const QList<QDialog*> open = visibleDialogs();
        QCOMPARE(open.size(), 2);
        answerDialog(open.first(), QStringLiteral("OK"));
        QVERIFY(!window->isDialogOpen());
        // isDialogOpen() was false after the answer, so a message is put up again first. The
        // refusal that follows must then leave the number of dialogs at two.
        window->showMessageDialog(DialogIcon::Error, QStringLiteral("Not Found"), QStringLiteral("x"));
        s->signInButton->click();
        QVERIFY(!s->signInButton->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(s->signInButton->isEnabled(), 10000);
        QTest::qWait(300); // the runner's end must not bring a message either
        QCOMPARE(visibleDialogs().size(), 2);
        closeAllDialogs();

        // With no message open the same refusal is told again: it is held back only while another
        // dialog is up.
        s->signInButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(visibleDialogs().size(), 1, 10000);
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_title"), QStringLiteral("Connection failed"));
    }

    // Signing in again ends the runner of the previous attempt, which must
    // not be left running unseen or report into the form twice.
    void signingInAgainStopsThePreviousRunner()
    {
        // Reports the refusal but does not end, so the first runner is still there when the user
        // tries again.
        sim->setScenario(
            QStringLiteral("stubborn"),
            {QStringLiteral(R"(emit {"status":"waiting_input","msg":"Password"})"), QStringLiteral("read"),
             QStringLiteral(R"(emit {"status":"connecting","level":"error","msg":"bad password"})"),
             QStringLiteral("hang")});
        openWindow();
        Workspace* ws = Probe::current(window);
        Session* s = Probe::signIn(ws);
        submitForm(ws);
        QTRY_COMPARE_WITH_TIMEOUT(visibleDialogs().size(), 1, 10000);
        closeAllDialogs();
        const qint64 first = sim->startedPids().value(0);
        // Makes sure the runner survived its own refusal; otherwise its end below would prove
        // nothing about the second click.
        QVERIFY(SimulatorFixture::alive(first));

        s->signInButton->click();
        QTRY_VERIFY(!SimulatorFixture::alive(first));
        QTRY_COMPARE_WITH_TIMEOUT(visibleDialogs().size(), 1, 10000);
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_title"), QStringLiteral("Connection failed"));
        // Time for a late message about the stopped runner, which would be a second dialog beside
        // that of the new attempt.
        QTest::qWait(200);
        QCOMPARE(visibleDialogs().size(), 1);
    }

    void signInRunnerLostResetsTheForm_data()
    {
        // The two rows lose the runner at different moments, before it starts and after it took
        // the password, and each has its own text.
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("text");
        QTest::newRow("runner missing")
            << true
            << QStringLiteral("The robot runner could not be started. Please check that it is installed.");
        QTest::newRow("runner ends early")
            << false << QStringLiteral("The robot runner stopped before the sign-in completed.");
    }

    void signInRunnerLostResetsTheForm()
    {
        QFETCH(bool, missing);
        QFETCH(QString, text);
        // The variable belongs to the whole test process, so the old value is kept to be put back.
        const QByteArray path = qgetenv("PATH");
        if (missing)
            qputenv("PATH", "/nonexistent");
        else
            sim->setScenario(QStringLiteral("early"),
                             {QStringLiteral(R"(emit {"status":"waiting_input","msg":"Password"})"),
                              QStringLiteral("read"), QStringLiteral("exit 2")});
        openWindow();
        Workspace* ws = Probe::current(window);
        Session* s = Probe::signIn(ws);
        submitForm(ws);
        QTRY_COMPARE_WITH_TIMEOUT(visibleDialogs().size(), 1, 10000);
        // Put back before the checks below, each of which leaves the function when it fails.
        qputenv("PATH", path);
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_title"), QStringLiteral("Connection failed"));
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_text"), text);
        QVERIFY(s->signInButton->isEnabled());
        QCOMPARE(s->signInButton->text(), QStringLiteral("Sign In"));
        // The spinner is drawn as the button's icon, so a null icon shows that it is gone and not
        // just stopped.
        QVERIFY(s->signInButton->icon().isNull());
    }

    // A robot whose runner cannot start or ends before "connected" goes back
    // to offline. It stays remembered only if the file remembers it.
    void robotRunnerLostGoesBackOffline_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("runner missing") << true << false;
        QTest::newRow("runner ends early") << false << false;
        QTest::newRow("remembered robot's runner ends early") << false << true;
    }

    void robotRunnerLostGoesBackOffline()
    {
        QFETCH(bool, missing);
        QFETCH(bool, remembered);
        QStringList steps = connectingRunner(password);
        // With the runner missing, the default scenario stays, because the sign-in before it still
        // has to work.
        if (!missing) {
            steps.replace(steps.size() - 2, QStringLiteral("exit 3")); // instead of "connected"
            sim->setScenario(QStringLiteral("early"), steps);
        }
        if (remembered)
            sim->writeCredentials({{address, identity, password, {"r1"}}});
        openWindow();
        Workspace* ws = Probe::current(window);
        const QByteArray path = qgetenv("PATH");
        // A remembered robot is connected by the sign-in itself; one that is not remembered has to
        // be connected from its row.
        if (remembered) {
            Probe::signIn(ws)->signInButton->click();
            QTRY_VERIFY_WITH_TIMEOUT(ws->signOutAction->isEnabled(), 10000);
        } else {
            // The sign-in must be complete before PATH is changed, so that only the robot's runner
            // fails to start.
            QVERIFY(signedIn());
            if (missing)
                qputenv("PATH", "/nonexistent");
            Probe::row(ws, QStringLiteral("r1"))->actConnect->activate(QAction::Trigger);
        }
        TreeItem* r1 = Probe::row(ws, QStringLiteral("r1"));
        // The session going away is the sign that the window has dealt with the lost runner.
        QTRY_VERIFY_WITH_TIMEOUT(!ws->sessions.contains(QStringLiteral("r1")), 10000);
        qputenv("PATH", path);
        QTRY_VERIFY(r1->actConnect->isEnabled());
        QVERIFY(!r1->actDisconnect->isEnabled());
        QVERIFY(!rowConnected(r1));
        // Unlike a robot that had reached "connected", this one is not tried again. Being
        // remembered decides only whether it stays in the list.
        QCOMPARE(ws->robots, remembered ? QStringList{"r1"} : QStringList());
        if (remembered) {
            QVERIFY(Probe::waitForSaves(window));
            QCOMPARE(SimulatorFixture::rememberedRobots(address), QStringList{"r1"});
        }
        // Only a runner that could not be started brings a dialog; one that ended early puts the
        // robot offline without a message.
        if (missing) {
            QCOMPARE(visibleDialogs().size(), 1);
            QCOMPARE(
                dialogText(visibleDialogs().first(), "dialog_text"),
                QStringLiteral("The robot runner could not be started. Please check that it is installed."));
        } else {
            QVERIFY(visibleDialogs().isEmpty());
        }
    }

    // A robot's runner that lists the robots (its own is no longer offered)
    // lets that robot go and leaves the other rows and robots as they are.
    void robotRunnerListingLeavesTheOthersAlone()
    {
        openWindow();
        Workspace* ws = signedIn();
        QVERIFY(ws);
        TreeItem* r1 = connectedRow(ws, QStringLiteral("r1"));
        TreeItem* r2 = connectedRow(ws, QStringLiteral("r2"));
        QVERIFY(r1 && r2);

        Session* s2 = ws->sessions.value(QStringLiteral("r2"));
        // The listing comes through r2's session and lacks r2, so r2 is let go. Its row stays
        // visible all the same: only a listing through the sign-in session hides the rows it
        // leaves out.
        Probe::robotsListed(window, s2,
                            {new RobotInfo("r1", "Robot One"), new RobotInfo("r3", "Robot Three")});
        QCOMPARE(Probe::rowIds(ws, true), (QStringList{"r1", "r2", "r3"}));
        QVERIFY(rowConnected(r1));
        QVERIFY(!rowConnected(r2));
        Session* after = ws->sessions.value(QStringLiteral("r2"));
        QVERIFY(after != s2 && (!after || !after->connected));
        QTRY_VERIFY(r2->actConnect->isEnabled());
        QCOMPARE(ws->robots, QStringList{"r1"});
    }

    // Once its only robot is let go, the row can be chosen again.
    void lastDisconnectLetsTheRowBeChosenAgain()
    {
        openWindow();
        Workspace* ws = signedIn();
        QVERIFY(ws);
        TreeItem* r1 = connectedRow(ws, QStringLiteral("r1"));
        QVERIFY(r1);
        r1->actDisconnect->activate(QAction::Trigger);
        // The tree tells of a choice only when the current item changes, so a row left chosen
        // could not be chosen again with a click.
        QVERIFY(ws->tree->selectedItems().isEmpty());
        QCOMPARE(Probe::shownPage(window), Probe::signIn(ws)->noRobotsPage);

        // Index 1, because the first child is the hidden item with the empty id.
        ws->tree->setCurrentItem(ws->tree->topLevelItem(0)->child(1)); // r1, as a click would
        Session* s = ws->sessions.value(QStringLiteral("r1"));
        QVERIFY(s);
        QCOMPARE(Probe::shownPage(window), s->offlinePage);
    }

    // A runner that is still connecting has read the mode already: changing
    // it offers the restart too.
    void lockingAConnectingRobotAsksToRestart()
    {
        QStringList steps = connectingRunner(password);
        // Without this step the runner takes the robot's id and then hangs, so the robot stays in
        // the connecting state for the whole test.
        steps.removeAt(steps.size() - 2); // never "connected"
        sim->setScenario(QStringLiteral("slow"), steps);
        openWindow();
        Workspace* ws = signedIn();
        QVERIFY(ws);
        TreeItem* r1 = Probe::row(ws, QStringLiteral("r1"));
        r1->actConnect->activate(QAction::Trigger);
        Session* s = ws->sessions.value(QStringLiteral("r1"));
        QVERIFY(s && s->runner);
        // The process id is above zero only once the process has started, which is when the mode
        // has been handed to it.
        QTRY_VERIFY_WITH_TIMEOUT(s->runner->processId() > 0, 10000);
        r1->actLock->activate(QAction::Trigger);
        QCOMPARE(visibleDialogs().size(), 1);
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_title"), QStringLiteral("Lock Mode"));
        // The icon shows the mode the running process has, not the one just chosen, so it stays
        // hidden until a restart.
        QVERIFY(r1->lockIcon->isHidden());
    }

    void lockingAConnectedRobotRestartsItWithTheFlag()
    {
        openWindow();
        Workspace* ws = signedIn();
        QVERIFY(ws);
        TreeItem* r1 = connectedRow(ws, QStringLiteral("r1"));
        QVERIFY(r1);
        r1->actLock->activate(QAction::Trigger);
        const QString marker = halvik::paths::lockDir() + QStringLiteral("/r1.lock");
        QVERIFY(QFile::exists(marker));
        // The file's existence alone is the lock; it holds no data.
        QCOMPARE(QFileInfo(marker).size(), 0);
        QTRY_COMPARE(visibleDialogs().size(), 1);
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_title"), QStringLiteral("Lock Mode"));
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_text"),
                 QStringLiteral("The robot has to be restarted in order to enable lock mode. Do you want to "
                                "restart now?"));
        // Two starts so far, the sign-in runner and r1's first, so the restart makes the third.
        const int startsBefore =
            int(sim->events(QStringLiteral("start"), QStringLiteral("halvik-pavrel")).size());
        answerDialog(visibleDialogs().first(), QStringLiteral("Yes"));

        QTRY_COMPARE(sim->events(QStringLiteral("start"), QStringLiteral("halvik-pavrel")).size(),
                     startsBefore + 1);
        const QStringList args = SimulatorFixture::args(
            sim->events(QStringLiteral("start"), QStringLiteral("halvik-pavrel")).last());
        // The restarted runner differs from an ordinary one by "--lock" alone.
        QCOMPARE(args, (QStringList{"connect", "-i", identity, "-w", address, "--stdin", "--remember",
                                    "--lock", "-s"}));
        QTRY_VERIFY_WITH_TIMEOUT(rowConnected(r1), 10000);
        QVERIFY(!r1->lockIcon->isHidden());

        // "No" leaves the running robot alone.
        r1->actLock->activate(QAction::Trigger);
        // The marker goes at once, before the question is answered, so even after "No" the next
        // start is an unlocked one.
        QVERIFY(!QFile::exists(marker));
        QTRY_COMPARE(visibleDialogs().size(), 1);
        answerDialog(visibleDialogs().first(), QStringLiteral("No"));
        // Time for a restart that should not happen; the count of starts must still be the same
        // afterwards.
        QTest::qWait(100);
        QCOMPARE(sim->events(QStringLiteral("start"), QStringLiteral("halvik-pavrel")).size(),
                 startsBefore + 1);
        QVERIFY(rowConnected(r1));
    }

    void signOutStopsProcessesAndKeepsThePlace()
    {
        sim->writeCredentials({{address, identity, password, {"r1"}}});
        openWindow();
        Workspace* first = Probe::current(window);
        // A second row below the first, so that a rebuilt workspace put at the end of the column
        // would be noticed.
        Probe::addWorkspace(window);
        Probe::showWorkspace(window, first);
        Probe::signIn(first)->signInButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(rowConnected(Probe::row(first, QStringLiteral("r1"))), 10000);
        QTRY_COMPARE(sim->startedPids().size(), 3); // sign-in runner, agent, robot runner
        const QList<qint64> pids = sim->startedPids();

        auto* column = window->findChild<QVBoxLayout*>(QStringLiteral("scroll_v_layout"));
        const int place = column->indexOf(first->rowWidget);
        // Signing out replaces the workspace by a new object, so its place and uuid must be read
        // from the old one first.
        const QString oldUuid = first->uuid();
        Probe::signOut(window, first);

        for (qint64 pid : pids)
            QTRY_VERIFY(!SimulatorFixture::alive(pid));
        Workspace* fresh = Probe::current(window);
        QVERIFY(fresh->uuid() != oldUuid);
        QCOMPARE(column->indexOf(fresh->rowWidget), place);
        Session* s = Probe::signIn(fresh);
        // The new form is filled with the old values, so the user can sign in again with one
        // click.
        QCOMPARE(s->workspaceEdit->text(), address);
        QCOMPARE(s->usernameEdit->text(), identity);
        QCOMPARE(s->passwordEdit->text(), password);
        QVERIFY(s->signInButton->isEnabled());
        // The address must be free again, or the second sign-in below would find it taken.
        QVERIFY(!Probe::connectedWorkspace(window, address));
        QVERIFY(Probe::tabBar(window)->isHidden());
        QVERIFY(Probe::waitForSaves(window));
        // Signing out forgets the robots but keeps the entry, so the list is empty. An entry that
        // is gone reads as "<no entry>", as after the removal below.
        QCOMPARE(SimulatorFixture::rememberedRobots(address), QStringList());

        // The same address signs in again.
        s->signInButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(fresh->signOutAction->isEnabled(), 10000);

        // Signed out again, the fresh row still stands for the stored entry.
        Probe::signOut(window, fresh);
        Probe::current(window)->removeAction->activate(QAction::Trigger);
        answerDialog(visibleDialogs().first(), QStringLiteral("Yes"));
        QVERIFY(Probe::waitForSaves(window));
        QCOMPARE(SimulatorFixture::rememberedRobots(address), QStringList{"<no entry>"});
    }

    void removeWhileSigningInStopsTheRunner()
    {
        // Takes the password and then says nothing more, so the sign-in stays open until the
        // window ends it.
        sim->setScenario(QStringLiteral("slow"),
                         {QStringLiteral(R"(emit {"status":"waiting_input","msg":"Password"})"),
                          QStringLiteral("read"), QStringLiteral("hang")});
        sim->writeCredentials({{address, identity, password, {}}});
        openWindow();
        Workspace* ws = Probe::current(window);
        Probe::signIn(ws)->signInButton->click();
        // Waiting for the recorded answer makes sure that the workspace is removed in the middle
        // of a sign-in and not before its runner is up.
        QTRY_COMPARE_WITH_TIMEOUT(
            sim->events(QStringLiteral("stdin"), QStringLiteral("halvik-pavrel")).size(), 1, 10000);
        const qint64 pid = sim->startedPids().first();

        ws->removeAction->activate(QAction::Trigger);
        QTRY_COMPARE(visibleDialogs().size(), 1);
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_title"), QStringLiteral("Remove Workspace"));
        answerDialog(visibleDialogs().first(), QStringLiteral("Yes"));

        QTRY_VERIFY(!SimulatorFixture::alive(pid));
        QVERIFY(Probe::waitForSaves(window));
        QCOMPARE(SimulatorFixture::rememberedRobots(address), QStringList{"<no entry>"});
        // The window is never left without a workspace: once the only one is removed, a blank one
        // takes its place.
        QCOMPARE(Probe::workspaces(window).size(), 1);
        QVERIFY(Probe::current(window) != nullptr);
        QVERIFY(Probe::signIn(Probe::current(window))->workspaceEdit->text().isEmpty());
    }

    void quitStopsEveryRunnerOfTwoWorkspaces()
    {
        sim->writeCredentials({{address, identity, password, {"r1", "r2"}},
                               {QStringLiteral("beta.halvik.app"), identity, password, {"r3"}}});
        openWindow();
        const QList<Workspace*> all = Probe::workspaces(window);
        // Just the stored two: entries present when the window opens leave no blank workspace
        // beside them.
        QCOMPARE(all.size(), 2);
        for (Workspace* ws : all)
            Probe::form(window, ws)->signInButton->click();
        // r1 is not waited for here; the count of started processes below covers it.
        QTRY_VERIFY_WITH_TIMEOUT(rowConnected(Probe::row(all.at(0), QStringLiteral("r2"))) &&
                                     rowConnected(Probe::row(all.at(1), QStringLiteral("r3"))),
                                 10000);
        const QByteArray before = SimulatorFixture::credentialsBytes();
        QTRY_COMPARE(sim->startedPids().size(), 7); // two sign-ins, two agents, three robots
        const QList<qint64> pids = sim->startedPids();
        // exit() has to stop the processes of both workspaces, whichever one is shown, and must
        // leave all three robots remembered.
        window->exit();
        for (qint64 pid : pids)
            QTRY_VERIFY2(!SimulatorFixture::alive(pid), qPrintable(QString::number(pid)));
        QCOMPARE(SimulatorFixture::credentialsBytes(), before);
    }
};

HALVIK_TEST_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
