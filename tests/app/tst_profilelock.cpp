#include "app/profilelock.h"
#include "testenv.h"

#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

class TestProfileLock : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("profile/tray.lock")); }

    // Claims as the program does (taking started ahead on a thread) or
    // straight away, as the test's row says.
    static bool claim(ProfileLock& lock)
    {
        QFETCH_GLOBAL(bool, startedAhead);
        if (startedAhead)
            lock.startClaim();
        return lock.claim();
    }

private Q_SLOTS:
    void initTestCase_data()
    {
        QTest::addColumn<bool>("startedAhead");
        QTest::newRow("claimed at once") << false;
        QTest::newRow("started ahead") << true;
    }

    void cleanup() { QFile::remove(path()); }

    void oneHolderAtATime()
    {
        {
            ProfileLock first(path());
            QVERIFY(claim(first));
            QVERIFY(first.isHeld());
            ProfileLock second(path());
            QVERIFY(!claim(second));
            QVERIFY(!second.isHeld());
            QVERIFY(first.isHeld()); // trying did not disturb the holder
        }
        // Given back when the holder goes.
        ProfileLock third(path());
        QVERIFY(claim(third));
    }

    void lockOfAKilledCopyIsTakenOver()
    {
        const pid_t child = ::fork();
        if (child == 0) {
            ProfileLock held(path());
            // Ends without giving the lock back, as a killed copy would.
            ::_exit(held.claim() ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QVERIFY(QFile::exists(path()));

        ProfileLock next(path());
        QVERIFY(claim(next));
    }

    // A copy killed between making the lock file and naming itself in it
    // leaves a file that names nobody: kept while it may still be being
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
        QVERIFY(QDir().mkpath(QFileInfo(path()).absolutePath()));
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                 QFileDevice::FileModificationTime));
        file.close();
        ProfileLock next(path());
        QTEST(claim(next), "taken");
    }

    void unusableFolderDoesNotKeepTheProgramFromRunning()
    {
        // A folder that cannot be made: its parent is a file.
        QFile file(dir.filePath(QStringLiteral("plain-file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        ProfileLock lock(dir.filePath(QStringLiteral("plain-file/tray.lock")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^cannot take the profile lock")));
        QVERIFY(claim(lock));
        QVERIFY(!lock.isHeld());
    }
};

HALVIK_TEST_GUILESS_MAIN(TestProfileLock)
#include "tst_profilelock.moc"
