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

private Q_SLOTS:
    void oneHolderAtATime()
    {
        {
            ProfileLock first(path());
            QVERIFY(first.claim());
            QVERIFY(first.isHeld());
            ProfileLock second(path());
            QVERIFY(!second.claim());
            QVERIFY(!second.isHeld());
            QVERIFY(first.isHeld()); // trying did not disturb the holder
        }
        // Given back when the holder goes.
        ProfileLock third(path());
        QVERIFY(third.claim());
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
        QVERIFY(next.claim());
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
        QVERIFY(lock.claim());
        QVERIFY(!lock.isHeld());
    }
};

HALVIK_TEST_MAIN(TestProfileLock)
#include "tst_profilelock.moc"
