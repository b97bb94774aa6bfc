// halvik-bench credentials: the credentials file at 1,000 and 10,000
// workspaces. How long reading it takes (what a start does), how long one
// edit takes, and how long the GUI thread stalls while the tray saves edits
// through its writer thread, beside what the same edit would stall it when
// made on the GUI thread itself.
#include "bench.h"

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

int run(const QStringList& arguments)
{
    const int edits = static_cast<int>(bench::option(arguments, QStringLiteral("--edits"), 10));
    const int runs = static_cast<int>(bench::option(arguments, QStringLiteral("--runs"), 5));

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
    }
    bench::print("credentials_peak_rss_mb", bench::statusKb("VmHWM:") / 1024.0);
    return 0;
}

} // namespace

HALVIK_BENCH_COMMAND("credentials", "the credentials file at 1,000 and 10,000 workspaces", run, false);
