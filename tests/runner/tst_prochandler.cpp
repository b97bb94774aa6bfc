// ProcHandler against real child processes: the runner simulator in scenario
// and demo mode.
#include "testenv.h"

#include "platform/lifetimeguard.h"
#include "platform/process.h"
#include "runner/commandline.h"
#include "runner/credentialstore.h"
#include "runner/prochandler.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>

#ifdef Q_OS_WIN
#include <windows.h>

#include <psapi.h>
#else
#include <unistd.h>
#endif

// AddressSanitizer keeps freed memory in quarantine, so resident memory there
// tells nothing about what the handler holds.
#if defined(__SANITIZE_ADDRESS__)
#define HALVIK_ASAN
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVIK_ASAN
#endif
#endif

namespace {

// Resident memory of this process in KiB, 0 where it cannot be read.
qint64 residentKiB()
{
#ifdef Q_OS_WIN
    PROCESS_MEMORY_COUNTERS counters = {};
    if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return static_cast<qint64>(counters.WorkingSetSize / 1024);
#endif
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The file is read in one go because files under /proc report a size of 0, which makes an
    // atEnd() loop stop too early. From "VmRSS:     5120 kB", mid(6) cuts the six characters of
    // the key, trimming leaves "5120 kB" and the first piece, 5120, is the result.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The fields of a /proc/PID/stat file after the process's name: its state,
// its parent's process id and the rest. Empty when the file cannot be read.
QList<QByteArray> statFields(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = f.readAll();
    // The name stands in parentheses and may itself hold spaces and closing parentheses, so the
    // last one is the only sure end of it. With "42 (a b) c) S 7 1", the text after it and one
    // space is "S 7 1", which makes "S" field 0 and the parent id "7" field 1.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 ? QList<QByteArray>() : text.mid(close + 2).split(' ');
}

// Whether a process runs: gone, or a zombie waiting for whoever adopted it,
// does not count.
bool processRuns(qint64 pid)
{
#ifdef Q_OS_WIN
    return platform::processRunning(pid);
#endif
    const QList<QByteArray> fields = statFields(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that is gone has no stat file, so the empty list from statFields() reads as ended.
    // The zombie check matters for orphans: they keep their entry until their new parent reaps
    // them, which these tests cannot influence.
    return !fields.isEmpty() && fields.at(0) != "Z";
}

#ifdef Q_OS_UNIX
// Children of this process that have ended and wait to be reaped.
int zombieChildren()
{
    int zombies = 0;
    // Kept as text, since it is compared with the raw parent field of each stat file.
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    for (const QFileInfo& entry : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs)) {
        // Process directories have numeric names; others, such as "self", convert to 0 and are
        // skipped.
        if (!entry.fileName().toLongLong())
            continue;
        const QList<QByteArray> fields = statFields(entry.filePath() + QStringLiteral("/stat"));
        // The size check covers a process that ended between the listing and the read: its field
        // list is empty and must not be indexed.
        if (fields.size() > 1 && fields.at(0) == "Z" && fields.at(1) == self)
            ++zombies;
    }
    return zombies;
}
#endif

} // namespace

class TestProcHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void exitReported_data();
    void exitReported();
    void outputThroughPipe();
    void missingProgramEmitsNothing();
    void stopTwice();
    void handlersOfOneSessionAreIndependent();
    void signInAndConnectAgainstDemo();
    void wrongPasswordAgainstDemo();
    void agentDoesNotListRobots();
    void noProcessOfTheRunnerOutlivesTheParent_data();
    void noProcessOfTheRunnerOutlivesTheParent();
    void stoppingTheGuardEndsWhatItGuards();
    void standardErrorLosesControlCharacters();
    void deletingHandlerEndsChild();
    void hostileRunner_data();
    void hostileRunner();
    void floodWhileGuiThreadBlocked();
    void promptsAnsweredInOrderAfterBlock();
    void standardErrorFloodBounded_data();
    void standardErrorFloodBounded();

private:
    QString simulator(const QString& name = QStringLiteral("halvik-pavrel")) const
    {
        return testenv::toolsDir() + QLatin1Char('/') + platform::executableName(name);
    }
    // Gives the handler's child a scenario made of the given steps.
    void useScenario(ProcHandler& handler, const QByteArray& steps);
    void useDemo(ProcHandler& handler);
    QStringList journalLines(const QString& event) const;
    // Keeps the GUI thread busy, processing no event, until the journal
    // holds the event or the time is up; whether it came.
    bool blockUntilJournal(const QString& event, int ms) const;
    void useJournal(ProcHandler& handler);

    // Holds the scenario files and the demo journal. It lasts as long as the test object, so a
    // child can still open its scenario after useScenario() has returned.
    QTemporaryDir m_dir;
    // Numbers the scenario files. Two handlers can be alive in one test, each with its own script,
    // so a name must not be used twice.
    int m_scenarios = 0;
};

void TestProcHandler::initTestCase()
{
    QVERIFY(QFile::exists(simulator()));
    QVERIFY(m_dir.isValid());
}

// Call it before start(): QProcess hands the environment over when the child is launched, and
// later changes do not reach it. The local QFile is flushed and closed on return, so the script is
// complete on disk before the child can read it.
void TestProcHandler::useScenario(ProcHandler& handler, const QByteArray& steps)
{
    const QString path = m_dir.filePath(QStringLiteral("scenario-%1.txt").arg(++m_scenarios));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(steps);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HALVIK_SIM_SCENARIO"), path);
    handler.process()->setProcessEnvironment(environment);
}

// Like useScenario(), this has to run before start(). It replaces the whole environment of the
// process, so the two helpers do not add up: the last one called wins.
void TestProcHandler::useDemo(ProcHandler& handler)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A value inherited from the shell that runs the tests must not reach a child meant for demo
    // mode.
    environment.remove(QStringLiteral("HALVIK_SIM_SCENARIO"));
    environment.insert(QStringLiteral("HALVIK_SIM_ACCOUNTS"),
                       testenv::sourceDir() + "/tools/demo-accounts.json");
    environment.insert(QStringLiteral("HALVIK_SIM_DELAY_MS"), QStringLiteral("0"));
    environment.insert(QStringLiteral("HALVIK_SIM_RATE"), QStringLiteral("50"));
    // The same path for every demo child; a test that compares the journal's content has to remove
    // the file first.
    environment.insert(QStringLiteral("HALVIK_SIM_JOURNAL"), m_dir.filePath(QStringLiteral("journal.jsonl")));
    handler.process()->setProcessEnvironment(environment);
}

// Returns the "line" values of the records with the given event, in file order, or an empty list
// when there is no journal. The journal has one JSON object per line; the empty piece after the
// last line feed parses to an empty object, whose event matches no real name.
QStringList TestProcHandler::journalLines(const QString& event) const
{
    QFile file(m_dir.filePath(QStringLiteral("journal.jsonl")));
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& record : file.readAll().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(record).object();
        if (object.value(QLatin1String("event")).toString() == event)
            lines << object.value(QLatin1String("line")).toString();
    }
    return lines;
}

void TestProcHandler::useJournal(ProcHandler& handler)
{
    QProcessEnvironment environment = handler.process()->processEnvironment();
    environment.insert(QStringLiteral("HALVIK_SIM_JOURNAL"), m_dir.filePath(QStringLiteral("journal.jsonl")));
    handler.process()->setProcessEnvironment(environment);
    QFile::remove(m_dir.filePath(QStringLiteral("journal.jsonl")));
}

bool TestProcHandler::blockUntilJournal(const QString& event, int ms) const
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (!journalLines(event).isEmpty())
            return true;
        QThread::msleep(20);
    }
    return false;
}

void TestProcHandler::exitReported_data()
{
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QProcess::ExitStatus>("exitStatus");

    QTest::newRow("exit code 3") << QByteArray("exit 3\n") << 3 << QProcess::NormalExit;
#ifdef Q_OS_WIN
    // Windows gives a crashed program's exception code as its exit code.
    const int crashCode = int(0xC0000005);
#else
    // On Unix, QProcess reports the number of the signal that ended a crashed child as its exit
    // code.
    const int crashCode = SIGSEGV;
#endif
    QTest::newRow("crash") << QByteArray("emit {\"msg\":\"bye\"}\ncrash\n") << crashCode
                           << QProcess::CrashExit;
}

void TestProcHandler::exitReported()
{
    QFETCH(QByteArray, steps);
    QFETCH(int, exitCode);
    QFETCH(QProcess::ExitStatus, exitStatus);

    ProcHandler handler(nullptr, 2);
    useScenario(handler, steps);
    QSignalSpy exits(&handler, &ProcHandler::onExit);
    handler.start(simulator(), {});
    QVERIFY(exits.wait(10000));
    QCOMPARE(exits.size(), 1);
    QCOMPARE(exits.at(0).at(0).toInt(), exitCode);
    QCOMPARE(exits.at(0).at(1).value<QProcess::ExitStatus>(), exitStatus);
    // The handler must not go on reporting the id of an ended child, as the system may give that
    // number to another process.
    QCOMPARE(handler.processId(), 0);
}

void TestProcHandler::outputThroughPipe()
{
    // A line in two pieces, standard error, then a flood: every line arrives
    // once and whole, and standard error only reaches the debug log.
    ProcHandler handler(nullptr, 2);
    // Doubled backslashes reach the script as a written "\n", part of the step's text, while the
    // single ones end a step. The first raw step thus sends half a JSON object without a line
    // feed, and the second, 100 ms later, completes it to the message "first".
    useScenario(handler, "raw {\"status\":\"started\",\"msg\":\"fir\n"
                         "sleep 100\n"
                         "raw st\"}\\n\n"
                         "stderr boom\n"
                         "flood 5000\n"
                         "exit 0\n");
    QStringList messages;
    connect(&handler, &ProcHandler::receivedLog, this,
            [&messages](QString, QString, QString msg) { messages << msg; });
    QSignalSpy exits(&handler, &ProcHandler::onExit);
    // An expected message that does not come fails the test, so this also checks that standard
    // error was logged.
    QTest::ignoreMessage(QtDebugMsg, "Error: boom");
    handler.start(simulator(), {});
    QVERIFY(exits.wait(20000));
    // One message from the joined line plus 5000 from the flood; "boom" would make it 5002 if
    // standard error were taken for output.
    QCOMPARE(messages.size(), 5001);
    QCOMPARE(messages.first(), QStringLiteral("first"));
    QVERIFY(messages.last().size() > 80);
}

void TestProcHandler::missingProgramEmitsNothing()
{
    ProcHandler handler(nullptr, 2);
    QSignalSpy exits(&handler, &ProcHandler::onExit);
    QSignalSpy logs(&handler, &ProcHandler::receivedLog);
    // Watches the QProcess itself, because the handler is expected to stay silent and would give
    // the test nothing to wait for.
    QSignalSpy errors(handler.process(), &QProcess::errorOccurred);
    handler.start(m_dir.filePath(QStringLiteral("no-such-runner")),
                  runnerArguments("a@b.c", "w", false, false, true));
    // Reported at once on Windows, from the event loop elsewhere.
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 10000);
    QCOMPARE(errors.at(0).at(0).value<QProcess::ProcessError>(), QProcess::FailedToStart);
    // Leaves time for a late signal; without the pause the two zero counts could be checked before
    // it was delivered.
    QTest::qWait(200);
    QCOMPARE(exits.size(), 0);
    QCOMPARE(logs.size(), 0);
}

void TestProcHandler::stopTwice()
{
    ProcHandler handler(nullptr, 2);
    useScenario(handler, "hang\n");
    QSignalSpy exits(&handler, &ProcHandler::onExit);
    handler.start(simulator(), {});
    // The id is 0 until the child has started, so the check below and the first stop() both need a
    // running process.
    QVERIFY(handler.process()->waitForStarted(10000));
    QVERIFY(handler.processId() != 0);

    handler.stop();
    QVERIFY(exits.wait(10000));
    QCOMPARE(exits.at(0).at(1).value<QProcess::ExitStatus>(), QProcess::CrashExit);
    QCOMPARE(handler.processId(), 0);
    // No child is left at this point. The call must do nothing, which the unchanged count of one
    // exit shows after a short wait.
    handler.stop();
    QTest::qWait(100);
    QCOMPARE(exits.size(), 1);
}

void TestProcHandler::handlersOfOneSessionAreIndependent()
{
    // The tests pass 2 for a handler that runs the runner simulator and 1 for one that runs the
    // agent; here both exist side by side.
    ProcHandler runnerHandler(nullptr, 2);
    ProcHandler agentHandler(nullptr, 1);
    useScenario(runnerHandler, "hang\n");
    useScenario(agentHandler, "hang\n");
    QSignalSpy runnerExits(&runnerHandler, &ProcHandler::onExit);
    QSignalSpy agentExits(&agentHandler, &ProcHandler::onExit);
    runnerHandler.start(simulator(), {});
    agentHandler.start(simulator(QStringLiteral("halvik-agent")), {});
    QVERIFY(runnerHandler.process()->waitForStarted(10000));
    QVERIFY(agentHandler.process()->waitForStarted(10000));
    QVERIFY(runnerHandler.processId() != agentHandler.processId());

    runnerHandler.stop();
    QVERIFY(runnerExits.wait(10000));
    // Gives the agent's exit time to show up, had stopping the runner ended it too.
    QTest::qWait(100);
    QCOMPARE(agentExits.size(), 0);
    QCOMPARE(agentHandler.process()->state(), QProcess::Running);

    agentHandler.stop();
    QVERIFY(agentExits.wait(10000));
}

void TestProcHandler::signInAndConnectAgainstDemo()
{
    QFile::remove(m_dir.filePath(QStringLiteral("journal.jsonl")));
    ProcHandler handler(nullptr, 2);
    useDemo(handler);
    // Both values are set before start(), as the handler answers the runner's questions by itself.
    // The journal check further down shows the order on standard input: the password first, then
    // the robot id.
    handler.setPassword(QStringLiteral("robots-at-work"));
    handler.setRobotId(QStringLiteral("rb-1002"));
    QStringList loggedIn;
    QString selected;
    connect(&handler, &ProcHandler::loggedIn, this, [&loggedIn](QString ws) { loggedIn << ws; });
    // The receiver owns the RobotInfo it is handed, so the slot copies what it needs and deletes
    // it.
    connect(&handler, &ProcHandler::robotSelected, this, [&selected](RobotInfo* robot) {
        selected = robot->id + QLatin1Char(':') + robot->name;
        delete robot;
    });
    QSignalSpy connected(&handler, &ProcHandler::robotConnected);
    QSignalSpy logs(&handler, &ProcHandler::receivedLog);

    handler.start(simulator(), runnerArguments(QStringLiteral("demo@acme.example"),
                                               QStringLiteral("acme.halvik.app"), false, false, true));
    QVERIFY(connected.wait(10000));
    QCOMPARE(loggedIn, QStringList{QStringLiteral("acme")});
    QCOMPARE(selected, QStringLiteral("rb-1002:HR Onboarding"));
    QCOMPARE(connected.at(0).at(0).value<RobotInfo*>(), nullptr);
    const int linesAtConnect = logs.size();
    QTRY_VERIFY_WITH_TIMEOUT(logs.size() > linesAtConnect + 3, 10000); // the robot is at work
    QCOMPARE(journalLines(QStringLiteral("stdin")), (QStringList{"robots-at-work", "rb-1002"}));

    // What the runner recorded with "--remember" is what the tray reads back.
    const QList<CredentialEntry> entries = CredentialStore::readWorkspaces();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).workspace, QStringLiteral("acme.halvik.app"));
    QCOMPARE(entries.at(0).identity, QStringLiteral("demo@acme.example"));
    QCOMPARE(entries.at(0).password, QStringLiteral("robots-at-work"));
    QCOMPARE(entries.at(0).robots, QStringList{QStringLiteral("rb-1002")});

    QSignalSpy exits(&handler, &ProcHandler::onExit);
    handler.stop();
    QVERIFY(exits.wait(10000));
}

void TestProcHandler::wrongPasswordAgainstDemo()
{
    ProcHandler handler(nullptr, 2);
    useDemo(handler);
    handler.setPassword(QStringLiteral("not-the-password"));
    QSignalSpy failed(&handler, &ProcHandler::authFailed);
    QSignalSpy exits(&handler, &ProcHandler::onExit);
    handler.start(simulator(), runnerArguments(QStringLiteral("demo@acme.example"),
                                               QStringLiteral("acme.halvik.app"), false, false, false));
    QVERIFY(exits.wait(10000));
    // Exactly one failure and an exit with code 1 that the test did not ask for: the wrong
    // password is not sent in a loop.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(exits.at(0).at(0).toInt(), 1);
}

void TestProcHandler::agentDoesNotListRobots()
{
    ProcHandler handler(nullptr, 1);
    useDemo(handler);
    handler.setPassword(QStringLiteral("robots-at-work"));
    QSignalSpy loggedIn(&handler, &ProcHandler::loggedIn);
    QSignalSpy listed(&handler, &ProcHandler::robotsListed);
    QSignalSpy logs(&handler, &ProcHandler::receivedLog);
    handler.start(simulator(QStringLiteral("halvik-agent")),
                  agentArguments(QStringLiteral("demo@acme.example"), QStringLiteral("acme.halvik.app")));
    QVERIFY(loggedIn.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!logs.isEmpty() && logs.last().at(2).toString().startsWith("Agent ready"),
                             10000);
    // Checked only after the "Agent ready" message, when sign-in is over and a list of robots
    // would have had its chance to arrive.
    QCOMPARE(listed.size(), 0);
    QSignalSpy exits(&handler, &ProcHandler::onExit);
    handler.stop();
    QVERIFY(exits.wait(10000));
}

// However the parent ends, nothing of the runner's is left: not the runner
// (its parent-death signal), and not what the runner started (the lifetime
// guard the helper starts first, as the tray program does).
void TestProcHandler::noProcessOfTheRunnerOutlivesTheParent_data()
{
    QTest::addColumn<int>("signalNumber");
#ifdef Q_OS_WIN
    // Ended from outside; the runners' job objects go with it.
    QTest::newRow("killed") << 0;
#else
    // SIGKILL cannot be caught, so the parent gets no chance to clean up and whatever ends the
    // children must work without it.
    QTest::newRow("killed") << int(SIGKILL);
    QTest::newRow("crashed") << int(SIGSEGV);
    QTest::newRow("terminated") << int(SIGTERM);
#endif
}

void TestProcHandler::noProcessOfTheRunnerOutlivesTheParent()
{
#if !defined(Q_OS_UNIX) && !defined(Q_OS_WIN)
    QSKIP("No lifetime guard here");
#else
    QFETCH(int, signalNumber);
    const QString scenario = m_dir.filePath(QStringLiteral("grandchild.txt"));
    QFile file(scenario);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("grandchild\nhang\n");
    // Closed by hand because the QFile lives until the end of the test, while the child needs the
    // full content now.
    file.close();

    QProcess parent;
#ifdef Q_OS_UNIX
    if (signalNumber == SIGSEGV) {
        // A SIGSEGV sent from outside is no memory error: a sanitizer build
        // would catch it, report it and exit instead of crashing.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const QString key = QString::fromLatin1(name);
            // Options are separated by colons and a later one overrides an earlier one: "a=1"
            // becomes "a=1:handle_segv=0", which keeps the caller's settings.
            if (environment.contains(key))
                environment.insert(key, environment.value(key) + QStringLiteral(":handle_segv=0"));
        }
        parent.setProcessEnvironment(environment);
    }
#endif
    parent.start(QCoreApplication::applicationDirPath() + QStringLiteral("/runner_orphan_helper"),
                 {simulator(), scenario});
    // The runner's process id, then its own child's.
    QList<qint64> tree;
    // Called again on each poll, it adds to the list and returns the new total. Only complete
    // lines are taken, so an id that has arrived in part is never parsed as a shorter number.
    const auto readIds = [&parent, &tree] {
        while (parent.canReadLine())
            tree << parent.readLine().trimmed().toLongLong();
        return tree.size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(readIds(), 2, 10000);
    QVERIFY(tree.at(0) > 0 && tree.at(1) > 0);
    // Without this check the waits at the end would also pass for processes that had never run.
    QVERIFY(processRuns(tree.at(0)) && processRuns(tree.at(1)));
    // Should the guard fail, the test ends them itself.
    const auto cleanup = qScopeGuard([&tree] {
        for (const qint64 pid : tree)
            platform::forceTerminate(pid);
    });

#ifdef Q_OS_WIN
    Q_UNUSED(signalNumber);
    parent.kill();
#else
    ::kill(pid_t(parent.processId()), signalNumber);
#endif
    QVERIFY(parent.waitForFinished(10000));
    // Ending by a signal counts as a crash for QProcess, SIGTERM included. A normal exit would
    // mean that the parent had handled the signal and shut down in order, which is not the case
    // under test.
    QCOMPARE(parent.exitStatus(), QProcess::CrashExit);
    QTRY_VERIFY_WITH_TIMEOUT(!processRuns(tree.at(0)), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!processRuns(tree.at(1)), 10000);
#endif
}

// Stopping the guard ends what was placed under it, the runner and what the
// runner started alike, and leaves nothing of the guard's own behind.
void TestProcHandler::stoppingTheGuardEndsWhatItGuards()
{
    // Started ahead of the handler's child so that the child comes under it.
    QVERIFY(platform::startLifetimeGuard());
    // Covers a check that fails and returns early. On the normal path stopLifetimeGuard() runs a
    // second time here, after the call in the test body.
    const auto stop = qScopeGuard([] { platform::stopLifetimeGuard(); });
    ProcHandler handler(nullptr, 2);
    useScenario(handler, "grandchild\nhang\n");
    qint64 grandchild = 0;
    connect(&handler, &ProcHandler::receivedLog, this, [&grandchild](QString, QString, QString msg) {
        // The prefix is 11 characters long, space included, so "grandchild 4321" gives 4321.
        if (msg.startsWith(QLatin1String("grandchild ")))
            grandchild = msg.mid(11).toLongLong();
    });
    QSignalSpy exits(&handler, &ProcHandler::onExit);
    handler.start(simulator(), {});
    QTRY_VERIFY_WITH_TIMEOUT(grandchild > 0, 10000);
    // Read now, because processId() returns 0 once the child has ended and the checks below still
    // need the number.
    const qint64 runner = handler.processId();
    const auto cleanup = qScopeGuard([runner, grandchild] {
        for (const qint64 pid : {runner, grandchild})
            platform::forceTerminate(pid);
    });

    platform::stopLifetimeGuard();
    QTRY_VERIFY_WITH_TIMEOUT(!processRuns(grandchild), 10000);
    // The handler did not stop the runner itself, yet has to notice the end and report it once.
    QTRY_COMPARE_WITH_TIMEOUT(exits.size(), 1, 10000);
    QVERIFY(!processRuns(runner));
#ifdef Q_OS_UNIX
    // Counts every direct child of the test process, so a helper process of the guard that ended
    // without being waited for would show up as well.
    QCOMPARE(zombieChildren(), 0);
#endif
}

// The runner's standard error reaches the debug log without the control
// characters that would drive a terminal: escapes, bells, carriage returns.
void TestProcHandler::standardErrorLosesControlCharacters()
{
    ProcHandler handler(nullptr, 2);
    useScenario(handler, "stderr a\\x1b[31mb\\x07c\\r\\n\\td\\n\nexit 0\n");
    QSignalSpy exits(&handler, &ProcHandler::onExit);
    // Escape, bell and carriage return are gone, while line feed and tab stay. Only the escape
    // byte itself is removed, so the harmless rest of the colour sequence, "[31m", remains as
    // text.
    QTest::ignoreMessage(QtDebugMsg, "Error: a[31mbc\n\td\n");
    handler.start(simulator(), {});
    QVERIFY(exits.wait(10000));
}

void TestProcHandler::deletingHandlerEndsChild()
{
    auto* handler = new ProcHandler(nullptr, 2);
    useScenario(*handler, "hang\n");
    QSignalSpy exits(handler, &ProcHandler::onExit);
    handler->start(simulator(), {});
    QVERIFY(handler->process()->waitForStarted(10000));
    const qint64 pid = handler->processId();
    // From here on a warning fails the test; QProcess prints one when it is destroyed while its
    // child still runs.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    delete handler;
    // No exit may be signalled from a handler being destroyed, and the child must already be gone
    // when delete returns, hence no waiting for either.
    QCOMPARE(exits.size(), 0);
    QVERIFY(!processRuns(pid));
}

void TestProcHandler::hostileRunner_data()
{
    QTest::addColumn<QByteArray>("steps");
    // The messages logged, in order: "long" for a message of only 'x' longer
    // than 1000 characters, "dropped" for the warning about a dropped line,
    // "grandchild" for the simulator's note of its own child.
    QTest::addColumn<QStringList>("messages");
    // The runner then waits: stop it once "ready" has arrived.
    QTest::addColumn<bool>("stop");

    // Appended to the rows about long lines to show that the handler finds the start of the next
    // line again, whether it kept the long one or dropped it.
    const QByteArray after = "emit {\"msg\":\"after\"}\n";
    // The limit counts the line feed: 1048575 characters and the feed make 1048576 bytes, exactly
    // 1 MiB, and still pass. The next row has one character more and is dropped.
    QTest::newRow("1 MiB line, line feed included")
        << "longline 1048575\n" + after << QStringList{"long", "after"} << false;
    QTest::newRow("one byte more") << "longline 1048576\n" + after << QStringList{"dropped", "after"}
                                   << false;
    QTest::newRow("10 MiB line") << "longline 10485760\n" + after << QStringList{"dropped", "after"} << false;
    // The line has no end while it streams, so it has to be given up before its line feed is seen.
    // The feed sent 200 ms later closes it, and one "dropped" must cover the whole, with no stray
    // message for the remaining "x".
    QTest::newRow("64 MiB without a line feed, then one")
        << "stream 67108864\nsleep 200\nraw x\\n\n" + after << QStringList{"dropped", "after"} << false;
    QTest::newRow("grandchild ends with the runner")
        << QByteArray("grandchild\nemit {\"msg\":\"ready\"}\nhang\n") << QStringList{"grandchild", "ready"}
        << true;
#ifdef Q_OS_UNIX
    // A polite request is not enough here: stop() has to end a runner that ignores SIGTERM, and
    // its child with it.
    QTest::newRow("runner ignoring SIGTERM, with a grandchild")
        << QByteArray("ignoreterm\ngrandchild\nemit {\"msg\":\"ready\"}\nhang\n")
        << QStringList{"grandchild", "ready"} << true;
#endif
}

void TestProcHandler::hostileRunner()
{
    QFETCH(QByteArray, steps);
    QFETCH(QStringList, messages);
    QFETCH(bool, stop);

    ProcHandler handler(nullptr, 2);
    useScenario(handler, steps);
    QStringList seen;
    QList<qint64> grandchildren;
    // Turns each message into the short names used by the rows, so that one comparison checks
    // content, number and order without repeating megabytes of text or process ids.
    connect(&handler, &ProcHandler::receivedLog, this, [&](QString, QString level, QString msg) {
        if (msg.startsWith(QLatin1String("grandchild "))) {
            grandchildren << msg.mid(11).toLongLong();
            seen << QStringLiteral("grandchild");
        } else if (msg.size() > 1000 && msg.count(QLatin1Char('x')) == msg.size()) {
            seen << QStringLiteral("long");
        } else if (level == QLatin1String("warn") &&
                   msg.startsWith(QLatin1String("An output line longer than"))) {
            seen << QStringLiteral("dropped");
        } else {
            seen << msg;
        }
    });
    // Whatever the runner writes, the handler holds about one line at most.
    const qint64 before = residentKiB();
    // Growth is measured from this point. The bound at the end is 24 MiB, well below the 64 MiB
    // streamed in one row, so keeping the unfinished line in memory would exceed it.
    qint64 peak = before;
    QTimer sampler;
    // The timer fires in the event loop that the waits below run, so the peak is sampled every 10
    // ms or so while output is being handled.
    connect(&sampler, &QTimer::timeout, this, [&peak] { peak = std::max(peak, residentKiB()); });
    sampler.start(10);
    // Announced only for rows that expect it, because an ignored message that never comes fails
    // the test.
    if (messages.contains(QStringLiteral("dropped")))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Dropping an output line")));

    QSignalSpy exits(&handler, &ProcHandler::onExit);
    handler.start(simulator(), {});
    if (stop) {
        QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("ready")), 10000);
        // The scenario starts the grandchild before it emits "ready", so its id is known by now.
        // It must be seen running before stop(), or its absence later would prove nothing.
        QCOMPARE(grandchildren.size(), 1);
        QVERIFY(processRuns(grandchildren.first()));
        handler.stop();
    }
    QVERIFY(exits.wait(30000));
    QCOMPARE(seen, messages);
    // Empty for rows without a grandchild. The wait is needed because the runner's exit can be
    // reported slightly before its child has gone.
    for (qint64 pid : grandchildren)
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(pid), 5000);
        // Not on Windows: Qt's pipe reader there reads ahead on a thread of its
        // own, as fast as the runner writes, without a bound of ours.
#if !defined(HALVIK_ASAN) && !defined(Q_OS_WIN)
    QVERIFY2(peak - before < 24 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(peak - before)));
#endif
}

// A runner flooding its output while the GUI thread handles no event goes
// on writing to the end; the newest lines reach the log afterwards, with a
// note of how many older ones were left out.
void TestProcHandler::floodWhileGuiThreadBlocked()
{
    ProcHandler handler(nullptr, 2);
    useScenario(handler, "flood 20000\nemit {\"msg\":\"last\"}\nexit 0\n");
    useJournal(handler);
    QStringList messages;
    connect(&handler, &ProcHandler::receivedLog, this,
            [&messages](QString, QString, QString msg) { messages << msg; });
    QSignalSpy exits(&handler, &ProcHandler::onExit);
    handler.start(simulator(), {});
    // About 4 MB: far more than any pipe holds.
    QVERIFY2(blockUntilJournal(QStringLiteral("exit"), 30000), "the runner waited for the window");
    QVERIFY(exits.wait(10000));
    QCOMPARE(messages.last(), QStringLiteral("last"));
#ifndef Q_OS_WIN
    // Windows' pipe reader keeps all of it, without a bound of ours.
    QCOMPARE(messages.size(), 8192 + 1);
    QVERIFY2(messages.first().contains(QStringLiteral("11809")), qPrintable(messages.first()));
#endif
}

// Prompts and robot lists among a flood are all handled, in order, once the
// GUI thread gets to them; only log lines are left out.
void TestProcHandler::promptsAnsweredInOrderAfterBlock()
{
    ProcHandler handler(nullptr, 2);
    handler.setPassword(QStringLiteral("pw"));
    useScenario(handler,
                "flood 9000\n"
                "emit {\"status\":\"waiting_input\",\"msg\":\"Password\"}\n"
                "flood 9000\n"
                "emit {\"status\":\"waiting_input\",\"msg\":\"Token\"}\n"
                "flood 9000\n"
                "emit {\"status\":\"logged_in\",\"workspace\":\"acme\"}\n"
                "emit {\"status\":\"waiting_selection\",\"items\":[{\"id\":\"r1\",\"name\":\"One\"}]}\n"
                "flood 9000\n"
                "emit {\"status\":\"flooded\"}\n"
                "expect pw\n"
                "expect tok\n"
                "emit {\"msg\":\"done\"}\n"
                "exit 0\n");
    useJournal(handler);
    QStringList trace;
    connect(&handler, &ProcHandler::receivedLog, this, [&trace](QString, QString level, QString msg) {
        if (level == QLatin1String("warn"))
            trace << QStringLiteral("left out");
        else if (msg == QLatin1String("done"))
            trace << msg;
    });
    connect(&handler, &ProcHandler::loggedIn, this,
            [&trace](QString ws) { trace << QStringLiteral("in ") + ws; });
    connect(&handler, &ProcHandler::robotsListed, this, [&trace](QList<RobotInfo*> robots) {
        trace << QStringLiteral("listed %1").arg(robots.size());
        qDeleteAll(robots);
    });
    handler.setTextPrompt([&trace](const QString& label, const QString&) -> std::optional<QString> {
        trace << QStringLiteral("asked ") + label;
        return QStringLiteral("tok");
    });
    QSignalSpy exits(&handler, &ProcHandler::onExit);
    handler.start(simulator(), {});
    // The runner is through its floods and waits for its answers.
    QThread::msleep(3000);
    QVERIFY(journalLines(QStringLiteral("stdin")).isEmpty());
    QVERIFY(exits.wait(20000));
    QCOMPARE(journalLines(QStringLiteral("stdin")), (QStringList{"pw", "tok"}));
#ifndef Q_OS_WIN
    QCOMPARE(trace.first(), QStringLiteral("left out"));
#endif
    trace.removeAll(QStringLiteral("left out"));
    QCOMPARE(trace, (QStringList{"asked Token", "in acme", "listed 1", "done"}));
}

void TestProcHandler::standardErrorFloodBounded_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("shown");
    QTest::newRow("copied within the bound") << QString() << true;
    QTest::newRow("silenced by its category") << QStringLiteral("halvik.runner.stderr.debug=false") << false;
}

// 1 MiB of standard error at once: about 64 KiB of it reaches the log, then
// one note of what was left out.
void TestProcHandler::standardErrorFloodBounded()
{
    QFETCH(QString, rules);
    QFETCH(bool, shown);

    QByteArray steps;
    const QByteArray line = "stderr " + QByteArray(1023, 'e') + "\\n\n";
    for (int i = 0; i < 1024; ++i)
        steps += line;
    steps += "sleep 1100\nexit 0\n";
    ProcHandler handler(nullptr, 2);
    useScenario(handler, steps);

    static QStringList seen;
    seen.clear();
    QLoggingCategory::setFilterRules(rules);
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
            if (qstrcmp(context.category, "halvik.runner.stderr") == 0)
                seen << message;
        });
    QSignalSpy exits(&handler, &ProcHandler::onExit);
    handler.start(simulator(), {});
    const bool ended = exits.wait(20000);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(ended);
    if (!shown) {
        QVERIFY(seen.isEmpty());
        return;
    }
    qsizetype copied = 0;
    for (const QString& message : std::as_const(seen))
        copied += message.count(QLatin1Char('e'));
    QVERIFY2(copied >= 60 * 1024 && copied <= 64 * 1024 + 16, qPrintable(QString::number(copied)));
    QVERIFY(seen.last().contains(QLatin1String("bytes of standard error left out")));
}

HALVIK_TEST_GUILESS_MAIN(TestProcHandler)
#include "tst_prochandler.moc"
