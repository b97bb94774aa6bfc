// halvik-bench protocol: the runner output loop, in process and through a real
// pipe from the runner simulator, against QJsonDocument::fromJson alone.
#include "bench.h"

#include "runner/prochandler.h"
#include "worklines.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

// Keeps what the handler hands over: the last thousand messages, each as its
// three strings, so that every message is really made and handed over (keeping
// all of a million would measure the memory of the receiver, not the loop).
class Receiver : public QObject
{
public:
    void keep(const QString& time, const QString& level, const QString& msg)
    {
        // The counter runs on past the ring: message 1001 arrives with m_count at 1000 and
        // overwrites slot 0, while count() still gives the total.
        Entry& entry = m_ring[static_cast<size_t>(m_count++ % RingSize)];
        entry.time = time;
        entry.level = level;
        entry.msg = msg;
    }
    void listen(ProcHandler* handler)
    {
        // The connection ends when the handler is destroyed, so one Receiver can serve a new
        // handler in each run without counting anything twice.
        connect(handler, &ProcHandler::receivedLog, this,
                [this](const QString& time, const QString& level, const QString& msg) {
                    keep(time, level, msg);
                });
    }
    qint64 count() const { return m_count; }
    void reset() { m_count = 0; }

private:
    struct Entry
    {
        QString time, level, msg;
    };
    static constexpr qint64 RingSize = 1000;
    // An Entry cannot be made from an integer, so the braces mean a vector of 1000 empty entries,
    // not a list of one.
    std::vector<Entry> m_ring{RingSize};
    qint64 m_count = 0;
};

// Starts this process's peak resident memory (VmHWM) afresh (Linux).
bool resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // The file object closes on return, which flushes the byte before pipeRun starts the
    // simulator.
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

QString simulatorPath()
{
    const QString tools = qEnvironmentVariable("HALVIK_TOOLS_DIR");
    return (tools.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../tools") : tools) +
           QStringLiteral("/halvik-pavrel");
}

struct PipeResult
{
    double seconds = 0;
    qint64 lines = 0;
    double peakAboveIdleMb = 0;
};

PipeResult pipeRun(const QString& scenario, Receiver& receiver)
{
    receiver.reset();
    ProcHandler handler(nullptr, 2);
    receiver.listen(&handler);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HALVIK_SIM_SCENARIO"), scenario);
    // Only the child gets the scenario variable; this process's own environment stays as it was.
    handler.process()->setProcessEnvironment(environment);

    QEventLoop loop;
    // Connected before the start, so the exit that ends loop.exec() cannot be missed. There is no
    // timeout: the loop runs until onExit comes.
    QObject::connect(&handler, &ProcHandler::onExit, &loop, &QEventLoop::quit);
    // Sampling backs up the kernel's peak figure where that cannot be reset.
    const qint64 idle = bench::statusKb("VmRSS:");
    const bool peakReset = resetPeak();
    qint64 sampledPeak = idle;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { sampledPeak = qMax(sampledPeak, bench::statusKb("VmRSS:")); });
    // The timer fires only when loop.exec() gets control back, so a long stretch of output
    // handling can pass between two samples.
    sampler.start(5);

    QElapsedTimer clock;
    clock.start();
    handler.start(simulatorPath(), {});
    loop.exec();
    PipeResult result;
    // Covers launching the simulator and everything up to onExit, not just the transfer of lines.
    result.seconds = clock.nsecsElapsed() / 1e9;
    result.lines = receiver.count();
    const qint64 peak = peakReset ? bench::statusKb("VmHWM:") : sampledPeak;
    // Both figures are in kB: a peak of 51200 over an idle 40960 gives 10 MB. A peak below the
    // baseline counts as 0.
    result.peakAboveIdleMb = qMax<qint64>(0, peak - idle) / 1024.0;
    return result;
}

int protocol(const QStringList& arguments)
{
    const qint64 lineCount =
        static_cast<qint64>(bench::option(arguments, QStringLiteral("--lines"), 1000000));
    const int runs = static_cast<int>(bench::option(arguments, QStringLiteral("--runs"), 3));
    const quint32 seed = static_cast<quint32>(bench::option(arguments, QStringLiteral("--seed"), 7));

    // The same lines the simulator floods with this seed.
    std::string text;
    // Reserves 240 bytes a line so that the text seldom or never has to move while it grows.
    text.reserve(static_cast<size_t>(lineCount) * 240);
    worklines::Generator generator(seed);
    // Start and length of each line in text. Offsets stay valid if text reallocates while lines
    // are appended, where pointers would not.
    std::vector<std::pair<size_t, size_t>> lines;
    lines.reserve(static_cast<size_t>(lineCount));
    for (qint64 i = 0; i < lineCount; ++i) {
        const size_t begin = text.size();
        generator.appendLine(text);
        lines.emplace_back(begin, text.size() - begin);
    }
    // Shares the bytes of text without copying them, so text must stay unchanged and alive as long
    // as this array or a copy of it is in use.
    const QByteArray all = QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()));
    std::fprintf(stderr, "%lld lines, %.1f bytes each on average\n", static_cast<long long>(lineCount),
                 double(text.size()) / double(lineCount));

    QTemporaryDir dir;
    const QString scenario = dir.filePath(QStringLiteral("flood.txt"));
    {
        QFile file(scenario);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // With the defaults this writes "flood 1000000 0 7" and "exit 0". The enclosing block
        // closes the file, so its content is on disk before the simulator is started.
        file.write(QStringLiteral("flood %1 0 %2\nexit 0\n").arg(lineCount).arg(seed).toUtf8());
    }

    Receiver receiver;
    QList<double> loopRates, overheads, pipeRates, pipeRatios, peaks;
    for (int run = 0; run < runs; ++run) {
        // Pipe first, while nothing else of this run is allocated.
        const PipeResult pipe = pipeRun(scenario, receiver);
        // The rates below divide by lineCount, so a run that lost or added messages would give a
        // wrong figure; the benchmark stops instead.
        if (pipe.lines != lineCount) {
            std::fprintf(stderr, "pipe run delivered %lld of %lld lines\n",
                         static_cast<long long>(pipe.lines), static_cast<long long>(lineCount));
            return 1;
        }

        receiver.reset();
        double loopSeconds = 0;
        {
            // A fresh handler, as in the pipe run, and its block ends before the fromJson timing,
            // so its destruction falls outside both clocks.
            ProcHandler handler(nullptr, 2);
            receiver.listen(&handler);
            QBuffer device;
            device.setData(all);
            device.open(QIODevice::ReadOnly);
            QElapsedTimer clock;
            clock.start();
            // Runs the handler's output loop straight on the buffer, with no process or event loop
            // in between; the count is checked as soon as it returns.
            handler.processOutput(&device, nullptr);
            loopSeconds = clock.nsecsElapsed() / 1e9;
        }
        if (receiver.count() != lineCount)
            return 1;

        qint64 objects = 0;
        QElapsedTimer clock;
        clock.start();
        for (const auto& [begin, length] : lines) {
            // Parses each line in place, without copying it first, so the time is that of fromJson
            // and not of preparing its input.
            const QJsonDocument document = QJsonDocument::fromJson(
                QByteArray::fromRawData(text.data() + begin, static_cast<qsizetype>(length)));
            // Counting the objects uses each parse result and shows below that every line really
            // was a JSON object.
            objects += document.isObject();
        }
        const double parseSeconds = clock.nsecsElapsed() / 1e9;
        if (objects != lineCount)
            return 1;

        const double loopRate = lineCount / loopSeconds;
        const double pipeRate = lineCount / pipe.seconds;
        loopRates << loopRate;
        // A loop of 1.5 s against 1.0 s of parsing gives 1.5: the handler takes half as long again
        // as the parser alone.
        overheads << loopSeconds / parseSeconds;
        pipeRates << pipeRate;
        // Below 1 the pipe run is slower than the in-process loop. Ratios are taken within a run,
        // so both sides saw much the same machine load.
        pipeRatios << pipeRate / loopRate;
        peaks << pipe.peakAboveIdleMb;
        std::fprintf(stderr, "run %d: loop %.3f s, fromJson %.3f s, pipe %.3f s, pipe peak +%.1f MB\n",
                     run + 1, loopSeconds, parseSeconds, pipe.seconds, pipe.peakAboveIdleMb);
    }

    bench::print("protocol_lines_per_s", bench::median(loopRates));
    bench::print("protocol_overhead_vs_fromjson", bench::median(overheads));
    bench::print("pipe_lines_per_s", bench::median(pipeRates));
    bench::print("pipe_vs_loop", bench::median(pipeRatios));
    // The worst run counts here, not the median, since a single high peak is what this figure has
    // to show.
    bench::print("pipe_peak_rss_above_idle_mb", *std::max_element(peaks.begin(), peaks.end()));
    return 0;
}

// Whether the simulator's journal records its exit.
bool journalHasExit(const QString& journal)
{
    QFile file(journal);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"event\":\"exit\"");
}

// Seconds from the runner's start to its exit, for a runner flooding its
// output, while the GUI thread either runs its event loop or is blocked (it
// sleeps, handling no event, for up to blockSeconds). The window's part,
// handling the lines, comes after and is not counted: what is measured is
// how fast the runner gets its work done.
double runnerSeconds(const QString& scenario, const QString& journal, bool blocked, double blockSeconds,
                     Receiver& receiver)
{
    QFile::remove(journal);
    ProcHandler handler(nullptr, 2);
    receiver.listen(&handler);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HALVIK_SIM_SCENARIO"), scenario);
    environment.insert(QStringLiteral("HALVIK_SIM_JOURNAL"), journal);
    handler.process()->setProcessEnvironment(environment);

    QEventLoop loop;
    QObject::connect(&handler, &ProcHandler::onExit, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    double seconds = -1;
    clock.start();
    handler.start(simulatorPath(), {});
    if (blocked) {
        while (clock.elapsed() < blockSeconds * 1000) {
            if (journalHasExit(journal)) {
                seconds = clock.nsecsElapsed() / 1e9;
                break;
            }
            QThread::msleep(5);
        }
    } else {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (seconds < 0 && journalHasExit(journal))
                seconds = clock.nsecsElapsed() / 1e9;
        });
        poll.start(5);
        loop.exec();
        while (seconds < 0 && clock.elapsed() < 30000) {
            if (journalHasExit(journal))
                seconds = clock.nsecsElapsed() / 1e9;
            QThread::msleep(5);
        }
        return seconds;
    }
    loop.exec();
    return seconds;
}

int busy(const QStringList& arguments)
{
    const double rate = bench::option(arguments, QStringLiteral("--rate"), 500);
    const double blockSeconds = bench::option(arguments, QStringLiteral("--seconds"), 10);
    const qint64 fullLines = static_cast<qint64>(bench::option(arguments, QStringLiteral("--lines"), 200000));
    const int runs = static_cast<int>(bench::option(arguments, QStringLiteral("--runs"), 3));

    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("journal.jsonl"));
    // At the rate, for a little less than the block, so that the runner ends
    // within it when it never has to wait; and a flood as fast as it goes.
    const qint64 paced = static_cast<qint64>(rate * blockSeconds * 0.9);
    const QString pacedScenario = dir.filePath(QStringLiteral("paced.txt"));
    const QString fullScenario = dir.filePath(QStringLiteral("full.txt"));
    for (const auto& [path, steps] :
         {std::pair{pacedScenario, QStringLiteral("flood %1 %2\nexit 0\n").arg(paced).arg(rate)},
          std::pair{fullScenario, QStringLiteral("flood %1 0\nexit 0\n").arg(fullLines)}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(steps.toUtf8());
    }

    Receiver receiver;
    QList<double> idleRates, blockedRates, pacedRatios, fullIdle, fullBlocked, fullRatios;
    for (int run = 0; run < runs; ++run) {
        // Idle and blocked alternate, so that the machine's load falls on both.
        const double idle = runnerSeconds(pacedScenario, journal, false, blockSeconds, receiver);
        const double blocked = runnerSeconds(pacedScenario, journal, true, blockSeconds, receiver);
        const double fullIdleSeconds = runnerSeconds(fullScenario, journal, false, blockSeconds, receiver);
        const double fullBlockedSeconds = runnerSeconds(fullScenario, journal, true, blockSeconds, receiver);
        // A runner that did not end within the block wrote at most what the
        // block allowed; counted as the whole block, which flatters it.
        const auto lineRate = [blockSeconds](qint64 lines, double seconds) {
            return double(lines) / (seconds > 0 ? seconds : blockSeconds);
        };
        idleRates << lineRate(paced, idle);
        blockedRates << lineRate(paced, blocked);
        pacedRatios << (idleRates.last() > 0 ? blockedRates.last() / idleRates.last() : 0);
        fullIdle << lineRate(fullLines, fullIdleSeconds);
        fullBlocked << lineRate(fullLines, fullBlockedSeconds);
        fullRatios << fullBlocked.last() / fullIdle.last();
        std::fprintf(stderr, "run %d: paced %.2f s idle, %.2f s blocked; full %.2f s idle, %.2f s blocked\n",
                     run + 1, idle, blocked, fullIdleSeconds, fullBlockedSeconds);
    }
    bench::print("busy_paced_idle_lines_per_s", bench::median(idleRates));
    bench::print("busy_paced_blocked_lines_per_s", bench::median(blockedRates));
    bench::print("busy_paced_blocked_vs_idle", bench::median(pacedRatios));
    bench::print("busy_full_idle_lines_per_s", bench::median(fullIdle));
    bench::print("busy_full_blocked_lines_per_s", bench::median(fullBlocked));
    bench::print("busy_full_blocked_vs_idle", bench::median(fullRatios));
    return 0;
}

} // namespace

HALVIK_BENCH_COMMAND("busy",
                     "a flooding runner's lines per second while the GUI thread is blocked, against idle",
                     busy, false);

// The command needs no widgets, so main gives it a plain QCoreApplication, which is enough for the
// event loop and timer in pipeRun.
HALVIK_BENCH_COMMAND("protocol", "runner output loop: in process, through a pipe, against fromJson alone",
                     protocol, false);
