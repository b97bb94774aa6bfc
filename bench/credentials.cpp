// halvik-bench credentials: the credentials file at 1,000 and 10,000
// workspaces. How long reading it takes (what a start does), how long one
// edit takes, and how long the GUI thread stalls while the tray saves edits
// through its writer thread, beside what the same edit would stall it when
// made on the GUI thread itself.
//
// And the first read as the connect window does it at start: the window is
// made (offscreen) on a file of that size, and the event loop runs until the
// window's workspace list is filled. credentials_first_read_stall_ms_N is the
// longest the event loop was blocked from the start of the window until then:
// the window's construction counts whole (the event loop cannot run during
// it), afterwards the gaps of a 10 ms timer less its period.
// credentials_first_read_fill_ms_N is the time from the start of the window
// to the list being filled.
#include "bench.h"
#include "windowbench.h"

#include "connect/connectdialog.h"

#include "app/paths.h"
#include "runner/credentialstore.h"
#include "runner/credentialwriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// A file as the runner writes it: every workspace with two robots and three
// vault values. Dated a minute back, as a file at start-up usually is, so
// that reading it is not taken for reading a file being written.
void writeFile(int workspaces)
{
    QByteArray text = "credentials:\n";
    for (int i = 0; i < workspaces; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "  ws" + n + ".halvik.app:\n    identity: user" + n +
                "@example.com\n    password: c2VjcmV0LXBhc3N3b3Jk\n"
                "    connected_at: 2024-06-14T09:00:00.000Z\n    robots:\n      - rb-" +
                n + "-a\n      - rb-" + n +
                "-b\n    vaults:\n      api_key: 0123456789abcdef\n"
                "      region: eu-west-1\n      token: abcdefghijklmnopqrstuvwxyz\n";
    }
    QFile file(halvik::paths::credentialsYaml());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
    file.close();
}

struct Stalls
{
    double p99 = 0;
    double max = 0;
    double saveMs = 0; // median time from asking for an edit to its save
};

// The GUI thread runs a 10 ms timer while the writer saves `edits` changes,
// one after the other as each is saved; the gaps beyond 10 ms are stalls.
Stalls stallsWhileSaving(int workspaces, int edits)
{
    CredentialWriter writer;
    QList<double> gaps;
    QList<double> saves;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gaps.append(qMax(0.0, (now - last) / 1e6 - 10.0));
        last = now;
    });
    tick.start(10);

    QEventLoop loop;
    int done = 0;
    qint64 asked = 0;
    const auto next = [&] {
        if (done == edits) {
            loop.quit();
            return;
        }
        const int i = done * 7919 % workspaces;
        asked = clock.nsecsElapsed();
        writer.forgetRobot(QStringLiteral("ws%1.halvik.app").arg(i), QStringLiteral("rb-%1-a").arg(i));
    };
    QObject::connect(&writer, &CredentialWriter::saved, [&] {
        saves.append((clock.nsecsElapsed() - asked) / 1e6);
        ++done;
        next();
    });
    QObject::connect(&writer, &CredentialWriter::saveFailed, [&](const QString&, const QString& reason) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(reason));
        loop.quit();
    });
    QTimer::singleShot(0, next);
    loop.exec();
    tick.stop();

    std::sort(gaps.begin(), gaps.end());
    Stalls result;
    if (!gaps.isEmpty()) {
        result.p99 = gaps.at(std::min<qsizetype>(gaps.size() - 1, gaps.size() * 99 / 100));
        result.max = gaps.last();
    }
    result.saveMs = bench::median(saves);
    return result;
}

struct FirstRead
{
    double stallMs = 0;
    double fillMs = 0;
    bool ok = false;
};

// The window's workspace rows, counted cheaply enough to poll.
int workspaceRows(ConnectDialog* window)
{
    return int(window->findChildren<QWidget*>(QStringLiteral("workspace_row")).size());
}

FirstRead firstRead(int workspaces)
{
    FirstRead result;
    QElapsedTimer clock;
    clock.start();
    // The window may show a busy state while it reads the file (the property
    // "loading"); a window without one has its list when it is made.
    auto window = std::make_unique<ConnectDialog>(nullptr);
    const double built = double(clock.nsecsElapsed()) / 1e6;
    // Gaps of a 10 ms timer, the first one counted from the end of the
    // construction.
    double longest = built;
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, (now - last) / 1e6 - 10.0);
        last = now;
    });
    tick.start(10);
    const auto filled = [&window, workspaces] {
        return !window->property("loading").toBool() && workspaceRows(window.get()) >= workspaces;
    };
    // Polled every 50 ms at most: counting ten thousand rows is no free look.
    // The timer wakes the loop at least every 10 ms.
    QElapsedTimer sincePoll;
    sincePoll.start();
    bool done = filled();
    const qint64 deadline = 120000;
    while (!done && clock.elapsed() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (sincePoll.elapsed() >= 50 || !window->property("loading").toBool()) {
            done = filled();
            sincePoll.restart();
        }
    }
    result.fillMs = double(clock.nsecsElapsed()) / 1e6;
    // One more turn, so that the stall of the last step is seen too.
    windowbench::spin(30);
    tick.stop();
    result.stallMs = longest;
    result.ok = done;
    if (!done)
        std::fprintf(stderr, "the window did not fill its list of %d workspaces\n", workspaces);
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

int run(const QStringList& arguments)
{
    const int edits = static_cast<int>(bench::option(arguments, QStringLiteral("--edits"), 10));
    const int runs = static_cast<int>(bench::option(arguments, QStringLiteral("--runs"), 5));
    const int windowRuns = static_cast<int>(bench::option(arguments, QStringLiteral("--window-runs"), 3));

    bench::print("load_average_1m", windowbench::loadAverage());
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QDir().mkpath(halvik::paths::dataDir());

    for (const int workspaces : {1000, 10000}) {
        const QByteArray tag = QByteArray::number(workspaces);
        writeFile(workspaces);
        const qint64 before = bench::statusKb("VmRSS:");
        QList<double> loads;
        qsizetype count = 0;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer timer;
            timer.start();
            count = CredentialStore::readWorkspaces().size();
            loads.append(timer.nsecsElapsed() / 1e6);
        }
        const qint64 after = bench::statusKb("VmRSS:");
        if (count != workspaces)
            std::fprintf(stderr, "read %lld of %d workspaces\n", static_cast<long long>(count), workspaces);

        // The same edit on the calling thread, as the window did before it
        // had a writer: the whole of it is a stall of the GUI thread.
        QList<double> inline_;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer timer;
            timer.start();
            CredentialStore::forgetRobot(QStringLiteral("ws%1.halvik.app").arg(r),
                                         QStringLiteral("rb-%1-a").arg(r));
            inline_.append(timer.nsecsElapsed() / 1e6);
        }
        std::fprintf(stderr, "%d workspaces: %lld bytes\n", workspaces,
                     static_cast<long long>(QFileInfo(halvik::paths::credentialsYaml()).size()));
        const Stalls stalls = stallsWhileSaving(workspaces, edits);

        bench::print(("credentials_load_ms_" + tag).constData(), bench::median(loads));
        bench::print(("credentials_load_rss_mb_" + tag).constData(), (after - before) / 1024.0);
        bench::print(("credentials_edit_ms_" + tag).constData(), stalls.saveMs);
        bench::print(("credentials_inline_stall_ms_" + tag).constData(), bench::median(inline_));
        bench::print(("credentials_gui_stall_p99_ms_" + tag).constData(), stalls.p99);
        bench::print(("credentials_gui_stall_max_ms_" + tag).constData(), stalls.max);

        writeFile(workspaces);
        QList<double> firstStalls, fills;
        for (int r = 0; r < windowRuns; ++r) {
            const FirstRead first = firstRead(workspaces);
            if (!first.ok)
                return 1;
            firstStalls.append(first.stallMs);
            fills.append(first.fillMs);
        }
        bench::print(("credentials_first_read_stall_ms_" + tag).constData(), bench::median(firstStalls));
        bench::print(("credentials_first_read_fill_ms_" + tag).constData(), bench::median(fills));
    }
    bench::print("credentials_peak_rss_mb", bench::statusKb("VmHWM:") / 1024.0);
    return 0;
}

} // namespace

HALVIK_BENCH_COMMAND("credentials", "the credentials file at 1,000 and 10,000 workspaces", run, true);
