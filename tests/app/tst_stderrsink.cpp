// Diagnostics reach standard error without ever holding up the thread that
// logs them, and without control characters.
#include "testenv.h"

#include "app/stderrsink.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

class TestStderrSink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aReaderThatNeverReadsHoldsNothingUp();
};

// Standard error is a pipe nobody reads while 4 MB of messages are logged:
// logging returns all the same, a bounded backlog is kept and the rest is
// counted, and what finally comes out holds no escapes or carriage returns.
void TestStderrSink::aReaderThatNeverReadsHoldsNothingUp()
{
    int ends[2];
    QVERIFY(::pipe(ends) == 0);
    const int saved = ::dup(2);
    QVERIFY(::dup2(ends[1], 2) == 2);
    ::close(ends[1]);
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    stderrsink::install();

    // Should logging wait for the reader, after ten seconds the rescuer
    // becomes that reader, so that the test ends, and fails.
    std::atomic<bool> logged{false};
    std::atomic<bool> rescued{false};
    std::thread rescuer([&] {
        QElapsedTimer waited;
        waited.start();
        while (!logged && waited.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (logged)
            return;
        rescued = true;
        char sink[65536];
        while (!logged) {
            if (::read(ends[0], sink, sizeof sink) <= 0)
                break;
        }
    });
    const QString line = QStringLiteral("\x1b[31mred\x1b[0m\r") + QString(1000, QLatin1Char('x'));
    for (int i = 0; i < 4096; ++i)
        qWarning().noquote() << line;
    logged = true;
    rescuer.join();

    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    QByteArray out;
    QElapsedTimer reading;
    reading.start();
    for (;;) {
        char buffer[65536];
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got > 0) {
            out.append(buffer, got);
            continue;
        }
        if (stderrsink::flush(20)) {
            // Whatever the writer put in after the last read.
            ssize_t last = 0;
            while ((last = ::read(ends[0], buffer, sizeof buffer)) > 0)
                out.append(buffer, last);
            break;
        }
        if (reading.elapsed() > 10000)
            break;
    }
    qInstallMessageHandler(testHandler);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(ends[0]);

    QVERIFY(!rescued);
    QVERIFY(out.size() > 0);
    QVERIFY(out.size() <= stderrsink::maxBacklog + 2 * 65536 + 256);
    QVERIFY(out.contains("bytes of messages dropped"));
    QVERIFY(out.contains("[31mred[0m"));
    QVERIFY(!out.contains('\x1b'));
    QVERIFY(!out.contains('\r'));
}

HALVIK_TEST_GUILESS_MAIN(TestStderrSink)
#include "tst_stderrsink.moc"
