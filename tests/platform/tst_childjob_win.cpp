// A runner's whole process tree on Windows: what it starts ends with it,
// even a helper whose parent has already gone.
#include "platform/process.h"
#include "testenv.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <memory>

class TestChildJobWin : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A runner simulator, prepared as the tray prepares its children, that
    // plays the given steps. Its grandchild's id is read from its output.
    std::unique_ptr<QProcess> startRunner(const QByteArray& steps, qint64* grandchild)
    {
        const QString scenario = m_dir.filePath(QStringLiteral("scenario.txt"));
        QFile file(scenario);
        if (!file.open(QIODevice::WriteOnly) || file.write(steps) != steps.size())
            return nullptr;
        file.close();
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HALVIK_SIM_SCENARIO"), scenario);
        process->setProcessEnvironment(environment);
        platform::prepareChild(*process);
        process->start(testenv::toolsDir() + QStringLiteral("/halvik-pavrel.exe"), {});
        if (!process->waitForStarted(10000))
            return nullptr;
        while (process->waitForReadyRead(10000) || process->canReadLine()) {
            const QByteArray line = process->readLine();
            const int at = line.indexOf("grandchild ");
            if (at >= 0) {
                *grandchild = line.mid(at + 11).split('"').value(0).toLongLong();
                break;
            }
        }
        return process;
    }

private Q_SLOTS:
    void forceTerminateEndsTheTree()
    {
        qint64 grandchild = 0;
        auto runner = startRunner("grandchild\nhang\n", &grandchild);
        QVERIFY(runner);
        QVERIFY(grandchild > 0);
        QVERIFY(platform::processRunning(grandchild));
        platform::forceTerminate(runner->processId());
        QVERIFY(runner->waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!platform::processRunning(grandchild), 10000);
    }

    void helperOfARunnerThatEndedGoesWithItsProcessObject()
    {
        // The runner leaves on its own, its helper stays: "taskkill /T"
        // would no longer find it through a parent.
        qint64 grandchild = 0;
        auto runner = startRunner("grandchild\nexit 0\n", &grandchild);
        QVERIFY(runner);
        QVERIFY(grandchild > 0);
        QVERIFY(runner->waitForFinished(10000));
        QVERIFY(platform::processRunning(grandchild));
        runner.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!platform::processRunning(grandchild), 10000);
    }

    void restartGetsAFreshJob()
    {
        // The same process object started again: the second child is
        // ended whole too.
        qint64 first = 0;
        auto runner = startRunner("grandchild\nexit 0\n", &first);
        QVERIFY(runner);
        QVERIFY(runner->waitForFinished(10000));
        runner->start();
        QVERIFY(runner->waitForStarted(10000));
        qint64 second = 0;
        while (!second && runner->waitForReadyRead(10000)) {
            const QByteArray line = runner->readAll();
            const int at = line.indexOf("grandchild ");
            if (at >= 0)
                second = line.mid(at + 11).split('"').value(0).toLongLong();
        }
        QVERIFY(second > 0);
        // Starting again closed the first job, and its helper with it.
        QTRY_VERIFY_WITH_TIMEOUT(!platform::processRunning(first), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(runner->state(), QProcess::NotRunning, 10000);
        QVERIFY(platform::processRunning(second));
        runner.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!platform::processRunning(second), 10000);
    }
};

HALVIK_TEST_GUILESS_MAIN(TestChildJobWin)
#include "tst_childjob_win.moc"
