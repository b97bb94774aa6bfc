/*
 * Tests that one holder at a time owns a profile's guard, and that a later start can reach that
 * holder over a local socket. Guards built from the same folder and profile compete for one lock
 * path, and the guard's server name is where instance::Server listens and instance::send connects.
 * The tests share one temporary folder, so those that leave files behind or run a server mostly
 * add a suffix to the profile to get names of their own. The crash tests fork real processes and
 * kill them, as a destructor would otherwise release the guard. In the socket tests that use a
 * second thread, the server stays on the test's thread and needs its event loop running.
 */
#include "app/instancechannel.h"
#include "app/instanceguard.h"
#include "platform/userspace.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// Lets a Request travel in a QVariant, which is how QSignalSpy stores the arguments of requested()
// and how requestsArrive() reads them back.
Q_DECLARE_METATYPE(instance::Request)

namespace {

// Runs `work` on a thread of its own (with an event dispatcher, as the
// local socket needs) while the test's thread keeps its event loop.
template <typename Work> std::unique_ptr<QThread> onThread(Work work)
{
    // The work may begin before the caller has the pointer. Whatever it captures by reference must
    // outlive the thread, and a QThread must not be destroyed while it still runs, so callers wait
    // for its end first.
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    return thread;
}

} // namespace

class TestInstanceGuard : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    const QString profile = testenv::home() + QStringLiteral("/AppData/Local/Halvik");

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<instance::Request>();
        QVERIFY(folder.isValid());
    }

    // Both guards live in one process, so the exclusion has to hold between objects and not just
    // between processes.
    void onlyOneHolder()
    {
        InstanceGuard first(folder.path(), profile);
        InstanceGuard second(folder.path(), profile);
        QVERIFY(first.claim());
        QVERIFY(first.claim()); // its own hold does not count
        QVERIFY(!second.claim());
        QVERIFY(first.isHeld());

        first.release();
        QVERIFY(second.claim());
        // Having held the guard before gives no claim to it: the first guard is refused while the
        // second one holds it.
        QVERIFY(!first.claim());
        second.release();
    }

    // The inner scope ends the holder without a call to release(), so the second claim succeeds
    // only if the destructor gave the guard up.
    void destructorReleases()
    {
        {
            InstanceGuard holder(folder.path(), profile);
            QVERIFY(holder.claim());
        }
        InstanceGuard next(folder.path(), profile);
        QVERIFY(next.claim());
    }

    void namesApart_data()
    {
        QTest::addColumn<QString>("identityA");
        QTest::addColumn<QString>("profileA");
        QTest::addColumn<QString>("identityB");
        QTest::addColumn<QString>("profileB");
        QTest::addColumn<bool>("same");
        QTest::newRow("same user, same profile") << "uid-1000"
                                                 << "/home/a/AppData/Local/Halvik"
                                                 << "uid-1000"
                                                 << "/home/a/AppData/Local/Halvik" << true;
        // "x/.." cancels out and the trailing slash adds nothing, so both spellings name one
        // folder and must give one key.
        QTest::newRow("profile spelled otherwise") << "uid-1000"
                                                   << "/home/a/AppData/Local/Halvik"
                                                   << "uid-1000"
                                                   << "/home/a/x/../AppData/Local/Halvik/" << true;
        QTest::newRow("another user") << "uid-1000"
                                      << "/home/a/AppData/Local/Halvik"
                                      << "uid-1001"
                                      << "/home/a/AppData/Local/Halvik" << false;
        QTest::newRow("another profile") << "uid-1000"
                                         << "/home/a/AppData/Local/Halvik"
                                         << "uid-1000"
                                         << "/home/b/AppData/Local/Halvik" << false;
        // The separator keeps "ab" + "c" apart from "a" + "bc".
        QTest::newRow("no run-together") << "uid-1"
                                         << "0/p"
                                         << "uid-10"
                                         << "/p" << false;
    }

    void namesApart()
    {
        QFETCH(QString, identityA);
        QFETCH(QString, profileA);
        QFETCH(QString, identityB);
        QFETCH(QString, profileB);
        // In the last row plain joining would give "uid-10/p" on both sides: "uid-1" + "0/p" and
        // "uid-10" + "/p". The keys must still differ.
        const QString a = InstanceGuard::key(identityA, profileA);
        QCOMPARE(a.size(), 16);
        QTEST(a == InstanceGuard::key(identityB, profileB), "same");
    }

    void otherProfileRunsBeside()
    {
        InstanceGuard mine(folder.path(), profile);
        InstanceGuard other(folder.path(), profile + QStringLiteral("-other"));
        QVERIFY(mine.claim());
        QVERIFY(other.claim());
        QVERIFY(mine.lockPath() != other.lockPath());
        QVERIFY(mine.serverName() != other.serverName());
    }

    // With no folder there is no place for a shared lock, so both claims succeed: a start is let
    // through rather than refused.
    void withoutFolderNobodyIsKeptOut()
    {
        InstanceGuard first(QString(), profile);
        InstanceGuard second(QString(), profile);
        QVERIFY(first.claim());
        QVERIFY(second.claim());
        QVERIFY(second.serverName().isEmpty() || QFileInfo(second.serverName()).isRelative());
    }

#ifndef Q_OS_WIN
    // A copy killed while it holds the guard keeps nobody out.
    void killedHolderKeepsNobodyOut()
    {
        // The child is a copy of the whole test process. It must end inside this branch, by signal
        // or by _exit(), or it would go on running the remaining tests beside the parent.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // SIGKILL leaves no time for the destructor, so the lock file stays. If the claim
            // fails the child exits with 1 instead, and WIFSIGNALED below reports it.
            InstanceGuard holder(folder.path(), profile);
            if (holder.claim())
                ::kill(::getpid(), SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        // Reaps the child before the claim. Until then it is a zombie whose process id still
        // exists, so it could still pass for a living holder.
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        InstanceGuard guard(folder.path(), profile);
        QVERIFY(QFile::exists(guard.lockPath())); // left behind
        QVERIFY(guard.claim());
    }

    // Killed at any moment of taking or giving up the guard, a copy never
    // keeps the next start out, and the next start never waits.
    void holderKilledAtAnyMoment()
    {
        const QString killed = profile + QStringLiteral("-killed");
        for (int round = 0; round < 12; ++round) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                // Ends only by the parent's kill, so the signal can land while the lock is being
                // made, held or removed.
                for (;;) {
                    InstanceGuard churn(folder.path(), killed);
                    churn.claim();
                    churn.release();
                }
            }
            // Shifts the kill by 370 microseconds a round, from 2000 in round 0 to 2000 + 11 * 370
            // = 6070 in the last, to hit different points of the child's loop.
            QThread::usleep(2000 + round * 370);
            ::kill(child, SIGKILL);
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            InstanceGuard next(folder.path(), killed);
            // A file made but not yet written names nobody: taken over once
            // it is old enough.
            QTRY_VERIFY_WITH_TIMEOUT(next.claim(), 3 * InstanceGuard::unreadableGraceMs);
            // Frees the lock so that the next round's child can take it again.
            next.release();
        }
    }

    // A lock file naming no holder: kept while it may still be being
    // written, taken over after that.
    void lockNamingNobody_data()
    {
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("taken");
        QTest::newRow("just made") << 0 << false;
        QTest::newRow("left behind") << 60 << true;
    }

    void lockNamingNobody()
    {
        QFETCH(int, ageSeconds);
        // The row's name is part of the profile, so the lock file that the first row leaves in
        // place is not met by the second.
        InstanceGuard guard(folder.path(), profile + QStringLiteral("-nobody-") + QTest::currentDataTag());
        QFile file(guard.lockPath());
        // Opening for writing creates the file and closing it at once leaves it empty: a lock that
        // names no holder.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // setFileTime() needs an open file, and ReadWrite opens it without truncating. With an age
        // of 60 the file looks a minute old; with 0 it is as fresh as one still being written.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                 QFileDevice::FileModificationTime));
        file.close();
        QTEST(guard.claim(), "taken");
        guard.release();
    }

    void privateFolders_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("isPrivate");
        QTest::newRow("own, 0700") << "0700" << true;
        QTest::newRow("own, 0755") << "0755" << true;
        QTest::newRow("group may write") << "0770" << false;
        QTest::newRow("everyone may write") << "1777" << false;
        QTest::newRow("a link to an own folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("missing") << "missing" << false;
        // Giving a folder to another user takes root, so the row exists only when the tests run as
        // root.
        if (::geteuid() == 0)
            QTest::newRow("another user's") << "other" << false;
    }

    void privateFolders()
    {
        QFETCH(QString, kind);
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString path = base.path() + QStringLiteral("/f");
        const QByteArray p = QFile::encodeName(path);
        if (kind == QLatin1String("link")) {
            QVERIFY(QDir().mkdir(base.path() + QStringLiteral("/real")));
            // The link's target would pass by itself, so a refusal can only come from the path
            // being a link.
            QVERIFY(::chmod(QFile::encodeName(base.path() + QStringLiteral("/real")).constData(), 0700) == 0);
            QVERIFY(QFile::link(base.path() + QStringLiteral("/real"), path));
        } else if (kind == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind != QLatin1String("missing")) {
            QVERIFY(QDir().mkdir(path));
            // The row's text is read as octal: "0755" gives rwxr-xr-x, and "1777" gives write
            // access for everyone plus the sticky bit. The folder of another user gets 0700, so
            // its owner alone is what rules it out.
            const mode_t mode = kind == QLatin1String("other") ? 0700 : mode_t(kind.toUInt(nullptr, 8));
            // Set explicitly because the mode mkdir gives depends on the process's umask.
            QVERIFY(::chmod(p.constData(), mode) == 0);
            if (kind == QLatin1String("other"))
                QVERIFY(::chown(p.constData(), 65534, 65534) == 0);
        }
        QTEST(platform::isPrivateFolder(path), "isPrivate");
    }

    // A runtime folder that others could write is passed over for one of the
    // user's own.
    void runtimeFolderMustBePrivate()
    {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QByteArray p = QFile::encodeName(runtime.path());
        QVERIFY(::chmod(p.constData(), 0700) == 0);
        qputenv("XDG_RUNTIME_DIR", p);
        QCOMPARE(platform::userRuntimeFolder(), runtime.path());
        // The folder and the variable stay as they were and only the mode changes, so the second
        // call must look at the folder again rather than repeat its first answer.
        QVERIFY(::chmod(p.constData(), 0777) == 0);
        const QString fallback = platform::userRuntimeFolder();
        QVERIFY(fallback != runtime.path());
        QVERIFY(platform::isPrivateFolder(fallback));
        qputenv("XDG_RUNTIME_DIR", saved);
    }

    // The socket of a copy that was killed does not keep the next one from
    // listening.
    void leftoverSocketIsReplaced()
    {
        InstanceGuard guard(folder.path(), profile + QStringLiteral("-leftover"));
        QVERIFY(guard.claim());
        // A plain file stands in for the dead copy's socket: either one occupies the path, and
        // binding a socket to an existing path fails.
        QFile leftover(guard.serverName());
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        instance::Server server(guard.serverName());
        QVERIFY(server.listen());
        QSignalSpy requested(&server, &instance::Server::requested);
        // Sender and server share this thread. The send completes without the server's event loop,
        // and the request is handled once wait() below runs that loop.
        QVERIFY(instance::send(guard.serverName(), instance::Request::Show, QDeadlineTimer(2000)));
        QVERIFY(requested.wait(5000));
    }
#endif

    void wireWords_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("request"); // -1: none
        QTest::newRow("show") << QByteArray("show\n") << int(instance::Request::Show);
        QTest::newRow("quit") << QByteArray("quit\n") << int(instance::Request::Quit);
        QTest::newRow("without line end") << QByteArray("quit") << int(instance::Request::Quit);
        QTest::newRow("other case") << QByteArray("Quit\n") << -1;
        QTest::newRow("more after it") << QByteArray("quit now\n") << -1;
        QTest::newRow("empty") << QByteArray("\n") << -1;
        QTest::newRow("two line ends") << QByteArray("show\n\n") << -1;
    }

    void wireWords()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, request);
        const std::optional<instance::Request> decoded = instance::decode(line);
        QCOMPARE(decoded ? int(*decoded) : -1, request);
        // Compares requests, not bytes: "quit" without a line end decodes to Quit, whose encoding
        // need not be the same line.
        if (decoded)
            QCOMPARE(instance::decode(instance::encode(*decoded)), decoded);
    }

    // Each request reaches the running copy, also one sent while that copy
    // was still starting up, and an unknown line before it does no harm.
    void requestsArrive_data()
    {
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("listenAfterMs");
        QTest::newRow("show") << int(instance::Request::Show) << 0;
        QTest::newRow("quit") << int(instance::Request::Quit) << 0;
        QTest::newRow("show, server still starting") << int(instance::Request::Show) << 300;
    }

    void requestsArrive()
    {
        QFETCH(int, request);
        QFETCH(int, listenAfterMs);
        InstanceGuard guard(folder.path(), profile + QStringLiteral("-arrive-") + QTest::currentDataTag());
        QVERIFY(guard.claim());
        instance::Server server(guard.serverName());
        // Attached before the server listens, so no early request can be missed.
        QSignalSpy requested(&server, &instance::Server::requested);
        if (listenAfterMs == 0)
            QVERIFY(server.listen());
        bool sent = false;
        const auto name = guard.serverName();
        // A stray line first; a pipe's write completes only once the other
        // end reads it, so it is written beside the test's event loop.
        auto sender = onThread([&] {
            // Skipped when the server starts late, since the stray connection would find nobody to
            // connect to.
            if (listenAfterMs == 0) {
                QLocalSocket stray;
                stray.connectToServer(name);
                if (!stray.waitForConnected(2000))
                    return;
                stray.write("bring me coffee\n");
                stray.waitForBytesWritten(2000);
                stray.disconnectFromServer();
            }
            // In the late row the server appears after about 300 ms, so send() has to keep trying
            // within its 3000 ms.
            sent = instance::send(name, instance::Request(request), QDeadlineTimer(3000));
        });
        if (listenAfterMs > 0) {
            QTest::qWait(listenAfterMs);
            QVERIFY(server.listen());
        }
        QVERIFY(requested.wait(5000));
        // Joins the thread before `sent` is read: it is a plain bool written over there, and the
        // finished wait makes its value visible here.
        QVERIFY(sender->wait(5000));
        QVERIFY(sent);
        // Exactly one, so the stray line was not reported as a request.
        QCOMPARE(requested.size(), 1);
        QCOMPARE(int(requested.first().first().value<instance::Request>()), request);
    }

    // With nobody listening, a start gives up by its deadline.
    void nobodyListening()
    {
        InstanceGuard guard(folder.path(), profile + QStringLiteral("-nobody"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!instance::send(guard.serverName(), instance::Request::Show, QDeadlineTimer(300)));
        QVERIFY(
            !instance::sendAndWaitForEnd(guard.serverName(), instance::Request::Quit, QDeadlineTimer(300)));
        // A bound, not a speed: without one this waited for ever.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }

    // --quit sees the running copy's end as its end of the channel closing,
    // and gives up when that does not come.
    void quitWaitsForTheEnd_data()
    {
        QTest::addColumn<bool>("ends");
        QTest::newRow("the copy ends") << true;
        QTest::newRow("the copy stays") << false;
    }

    void quitWaitsForTheEnd()
    {
        QFETCH(bool, ends);
        InstanceGuard guard(folder.path(), profile + QStringLiteral("-quit-") + QTest::currentDataTag());
        QVERIFY(guard.claim());
        auto server = std::make_unique<instance::Server>(guard.serverName());
        QVERIFY(server->listen());
        // Queued, so the server is destroyed from the event loop after its signal has returned,
        // not in the middle of its own emission.
        if (ends)
            connect(
                server.get(), &instance::Server::requested, this, [&] { server.reset(); },
                Qt::QueuedConnection);
        // Starts as the opposite of the expected result, so the comparison fails if the thread
        // never stores an answer.
        bool ended = !ends;
        const auto name = guard.serverName();
        auto asker = onThread([&] {
            ended = instance::sendAndWaitForEnd(name, instance::Request::Quit, QDeadlineTimer(1500));
        });
        // Polls while running the event loop. A blocking wait() would stop the server and the
        // queued reset, which both live on this thread, and the asker would just run into its 1500
        // ms deadline.
        QTRY_VERIFY_WITH_TIMEOUT(asker->isFinished(), 10000);
        QCOMPARE(ended, ends);
    }
};

HALVIK_TEST_GUILESS_MAIN(TestInstanceGuard)
#include "tst_instanceguard.moc"
