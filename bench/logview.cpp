// halvik-bench logview: a robot's runner floods its log while the robot's page
// is on screen in the real connect window (offscreen), signed in through the
// runner simulator.
//
// 1. Paced flood: 200,000 lines at 50,000 lines/s. Figures: the rate at which
//    lines reach the view, from the first flood line received to the view
//    holding the last one; gaps of a 10 ms timer on the GUI thread meanwhile;
//    resident memory; and what the view holds afterwards (exactly the newest
//    8192 lines, checked line by line).
// 2. Unpaced flood of the same lines into a second robot's page: how fast the
//    view takes lines when the runner writes as fast as it can.
// 3. The same unpaced flood through a runner handler into a plain
//    QPlainTextEdit that appends and trims line by line (appendPlainText, then
//    remove the first block while there are more than 8192): the naive view.
//    logview_vs_naive is the ratio of the two unpaced rates.
//
// With --long, instead: the robot's runner writes --long-lines (100) log lines
// whose message is just under the runner's 1 MiB line cap, 20 ms apart; gaps
// of the 10 ms timer meanwhile (long_gui_stall_*), and how fast such lines
// reach the view. Then, side by side in process, what one line of 64 KiB and
// of 256 KiB costs the GUI thread (put in and painted) in the log view, which
// shows it cut, and in the naive view, which lays all of it out.
#include "bench.h"
#include "windowbench.h"
#include "worklines.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace windowbench;

namespace {

constexpr quint32 seed = 7;
constexpr int keptLines = LogView::maxLines;

// The view's text of one generated runner line: time, level upper-cased, message.
QString viewLine(const std::string& json)
{
    const QJsonObject line = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    return line.value(QLatin1String("time")).toString() + QLatin1Char(' ') +
           line.value(QLatin1String("level")).toString().toUpper() + QLatin1Char(' ') +
           line.value(QLatin1String("msg")).toString();
}

// The newest `keep` of `count` generated lines, as the view shows them.
QStringList newestLines(qint64 count, int keep)
{
    worklines::Generator generator(seed);
    QStringList out;
    for (qint64 i = 0; i < count; ++i) {
        std::string json;
        generator.appendLine(json);
        if (i >= count - keep)
            out.append(viewLine(json));
    }
    return out;
}

struct Flood
{
    bool ok = false;
    double linesPerSecond = 0;
    // Lines per second of CPU time the GUI thread spent meanwhile.
    double linesPerCpuSecond = 0;
    qint64 firstNs = 0;
    qint64 doneNs = 0;
    // From the last line's arrival to the view holding it.
    double lagMs = 0;
};

// Lines the handler reports after the robot's "connected" line, and when the
// first and the last of `count` arrived.
struct Counter
{
    bool flooding = false;
    // Lines handed over, and those the handler left out while the window did
    // not keep up (it says how many in one line): together, every line.
    qint64 received = 0;
    qint64 handled = 0;
    qint64 firstNs = -1;
    qint64 lastNs = -1;
    qint64 firstCpuNs = -1;
    qint64 lastCpuNs = -1;

    // The count in the handler's note of left-out lines, 0 for any other line.
    static qint64 leftOut(const QString& msg)
    {
        if (!msg.contains(QLatin1String("left out while the window was busy")))
            return 0;
        return msg.section(QLatin1Char(' '), 0, 0).toLongLong();
    }

    // Whether the line is one of the flood's (not the note).
    bool take(const QString& msg, const QElapsedTimer& clock, qint64 count)
    {
        if (!flooding) {
            flooding = msg.endsWith(QLatin1String(" connected"));
            return false;
        }
        if (const qint64 dropped = leftOut(msg)) {
            received += dropped;
            if (received == count) {
                lastNs = clock.nsecsElapsed();
                lastCpuNs = threadCpuNs();
            }
            return false;
        }
        ++handled;
        if (++received == 1) {
            firstNs = clock.nsecsElapsed();
            firstCpuNs = threadCpuNs();
        }
        if (received == count) {
            lastNs = clock.nsecsElapsed();
            lastCpuNs = threadCpuNs();
        }
        return true;
    }
};

// Connects the robot from its row (as its context menu does) with its runner
// playing `scenario`, and waits until its view holds the last of `count` lines.
Flood floodThroughWindow(ConnectDialog* window, const QString& robotName, const QString& robotId,
                         const QString& scenario, qint64 count, const QString& lastLine,
                         const QElapsedTimer& clock)
{
    Flood result;
    TreeItem* row = robotRow(window, robotName);
    if (!row) {
        fail("robot row not found");
        return result;
    }
    qputenv("HALVIK_SIM_SCENARIO", QFile::encodeName(scenario));
    row->actConnect->activate(QAction::Trigger);
    qunsetenv("HALVIK_SIM_SCENARIO");

    ProcHandler* runner = runnerOf(window, robotId);
    LogView* view = shownLogView(window);
    if (!runner || !view) {
        fail("the robot's runner or log view is missing");
        return result;
    }
    QObject context;
    Counter counter;
    QObject::connect(
        runner, &ProcHandler::receivedLog, &context,
        [&](const QString&, const QString&, const QString& msg) { counter.take(msg, clock, count); });
    bool done = false;
    QObject::connect(view->document(), &QTextDocument::contentsChanged, &context, [&] {
        if (!done && counter.received == count && view->pendingLines() == 0 &&
            view->document()->lastBlock().text() == lastLine) {
            done = true;
            result.doneNs = clock.nsecsElapsed();
            result.linesPerCpuSecond =
                double(counter.handled) / (double(threadCpuNs() - counter.firstCpuNs) / 1e9);
        }
    });
    if (!waitUntil([&] { return done; }, 180000)) {
        std::fprintf(stderr, "halvik-bench: flood of %s did not complete (%lld of %lld lines)\n",
                     qPrintable(robotName), static_cast<long long>(counter.received),
                     static_cast<long long>(count));
        return result;
    }
    result.ok = true;
    result.firstNs = counter.firstNs;
    result.lagMs = double(result.doneNs - counter.lastNs) / 1e6;
    result.linesPerSecond = double(counter.handled) / (double(result.doneNs - counter.firstNs) / 1e9);
    return result;
}

// The naive view: one edit per line, trimmed block by block right after it.
class NaiveView : public QPlainTextEdit
{
public:
    void appendAndTrim(const QString& line)
    {
        appendPlainText(line);
        QTextDocument* doc = document();
        while (doc->blockCount() > keptLines) {
            QTextCursor cursor(doc->firstBlock());
            cursor.select(QTextCursor::BlockUnderCursor);
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
};

Flood floodNaive(const LogView* like, const QString& scenario, const QString& robotId,
                 const QString& password, qint64 count, const QString& lastLine, const QElapsedTimer& clock)
{
    Flood result;
    NaiveView view;
    view.setReadOnly(true);
    // Undo is off in both views, so the comparison is about how lines are put in.
    view.setUndoRedoEnabled(false);
    view.setFont(like->font());
    view.setStyleSheet(like->styleSheet());
    view.resize(like->size());
    view.show();

    ProcHandler handler(nullptr, 2);
    handler.setPassword(password);
    handler.setRobotId(robotId);
    Counter counter;
    QObject::connect(&handler, &ProcHandler::receivedLog, &view,
                     [&](const QString& time, const QString& level, const QString& msg) {
                         if (counter.flooding && !Counter::leftOut(msg))
                             view.appendAndTrim(time + QLatin1Char(' ') + level.toUpper() + QLatin1Char(' ') +
                                                msg);
                         counter.take(msg, clock, count);
                     });
    qputenv("HALVIK_SIM_SCENARIO", QFile::encodeName(scenario));
    handler.start(toolsDir() + QStringLiteral("/halvik-pavrel"), {QStringLiteral("connect")});
    qunsetenv("HALVIK_SIM_SCENARIO");
    if (!waitUntil([&] { return counter.received == count; }, 600000)) {
        fail("the naive flood did not complete");
        handler.stop();
        return result;
    }
    result.doneNs = counter.lastNs;
    result.ok = view.document()->lastBlock().text() == lastLine && view.document()->blockCount() == keptLines;
    if (!result.ok)
        fail("the naive view does not hold the newest lines");
    result.linesPerSecond = double(counter.handled) / (double(counter.lastNs - counter.firstNs) / 1e9);
    result.linesPerCpuSecond =
        double(counter.handled) / (double(counter.lastCpuNs - counter.firstCpuNs) / 1e9);
    handler.stop();
    return result;
}

// The median GUI time of putting one line of `length` characters into a view
// and painting it, over `runs` lines.
template <typename Append> double lineCostMs(QPlainTextEdit& view, qsizetype length, int runs, Append append)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        const QString line =
            QStringLiteral("2024-06-14 09:00:00.000 INFO ") + QString(length, QLatin1Char('a' + i % 26));
        QElapsedTimer clock;
        clock.start();
        append(line);
        view.repaint();
        QCoreApplication::processEvents();
        times.append(double(clock.nsecsElapsed()) / 1e6);
    }
    return bench::median(times);
}

int runLongLines(const QStringList& arguments)
{
    const int count = int(bench::option(arguments, QStringLiteral("--long-lines"), 100));
    const Account acme{QStringLiteral("acme.halvik.app"),
                       QStringLiteral("acme"),
                       QStringLiteral("demo@acme.example"),
                       QStringLiteral("secret7"),
                       {{QStringLiteral("rb-1"), QStringLiteral("Long Robot")}},
                       {}};
    Sandbox sandbox({acme}, 0, 0);
    if (!sandbox.ok())
        return 1;
    QByteArray steps = "sleep 300\n";
    for (int i = 0; i < count; ++i)
        steps += "longline " + QByteArray::number(ProcHandler::maxLineBytes - 1024) + "\nsleep 20\n";
    steps += "hang\n";
    const QString scenario =
        sandbox.write(QStringLiteral("long.txt"), robotScenario(acme, acme.robots[0], steps));

    auto window = std::make_unique<ConnectDialog>(nullptr);
    QLoadingButton* signIn = shownSignInButton(window.get());
    if (!signIn || !signIn->isEnabled()) {
        fail("the stored workspace's sign-in form is not ready");
        return 1;
    }
    signIn->click();
    TreeItem* row = nullptr;
    if (!waitUntil([&] { return (row = robotRow(window.get(), acme.robots[0].name)) != nullptr; }, 20000)) {
        fail("signing in through the simulator failed");
        return 1;
    }
    bench::print("load_average_1m", loadAverage());
    qputenv("HALVIK_SIM_SCENARIO", QFile::encodeName(scenario));
    row->actConnect->activate(QAction::Trigger);
    qunsetenv("HALVIK_SIM_SCENARIO");
    ProcHandler* runner = runnerOf(window.get(), acme.robots[0].id);
    LogView* view = shownLogView(window.get());
    if (!runner || !view) {
        fail("the robot's runner or log view is missing");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    StallMeter stalls(clock);
    qint64 received = 0;
    qint64 firstNs = -1;
    QObject context;
    QObject::connect(runner, &ProcHandler::receivedLog, &context,
                     [&](const QString&, const QString&, const QString& msg) {
                         if (msg.size() > LogView::maxLineLength && ++received == 1)
                             firstNs = clock.nsecsElapsed();
                     });
    const qint64 cpuBefore = threadCpuNs();
    const qint64 waitedBefore = runQueueWaitNs();
    const qint64 startNs = clock.nsecsElapsed();
    stalls.start();
    const bool done = waitUntil(
        [&] {
            return received == count && view->pendingLines() == 0 &&
                   view->document()->lastBlock().text().endsWith(QLatin1String("not shown]"));
        },
        300000);
    const qint64 doneNs = clock.nsecsElapsed();
    stalls.stop();
    const qint64 cpu = threadCpuNs() - cpuBefore;
    const qint64 waited = runQueueWaitNs() - waitedBefore;
    if (!done) {
        std::fprintf(stderr, "halvik-bench: %lld of %d long lines arrived\n",
                     static_cast<long long>(received), count);
        return 1;
    }
    const QList<double> gaps = stalls.gaps(firstNs, doneNs);
    bench::print("long_lines", double(received));
    bench::print("long_lines_per_s", double(received) / (double(doneNs - firstNs) / 1e9));
    bench::print("long_gui_stall_p99_ms", percentile(gaps, 0.99));
    bench::print("long_gui_stall_max_ms", maximum(gaps));
    // GUI thread CPU per line, and the share of the time the thread was
    // ready but had no CPU: on a busy machine the stalls are mostly that.
    bench::print("long_gui_cpu_ms_per_line", double(cpu) / 1e6 / double(received));
    bench::print("long_gui_cpu_wait_share", double(waited) / double(doneNs - startNs));
    bench::print("long_rss_mb", rssMb());
    window->exit();
    if (arguments.contains(QStringLiteral("--no-naive")))
        return 0;

    // One line at a time, in the same run: the log view against the naive one.
    LogView cut;
    NaiveView naive;
    for (QPlainTextEdit* v : {static_cast<QPlainTextEdit*>(&cut), static_cast<QPlainTextEdit*>(&naive)}) {
        v->setReadOnly(true);
        v->setUndoRedoEnabled(false);
        v->setFont(view->font());
        v->resize(view->size());
        v->show();
    }
    for (const qsizetype kib : {64, 256}) {
        const double cutMs = lineCostMs(cut, kib * 1024, 7, [&](const QString& line) {
            cut.appendLine(line);
            cut.flush();
        });
        const double naiveMs =
            lineCostMs(naive, kib * 1024, 3, [&](const QString& line) { naive.appendAndTrim(line); });
        const QByteArray size = QByteArray::number(kib) + "k";
        bench::print(QByteArray("logview_line_ms_" + size).constData(), cutMs);
        bench::print(QByteArray("naive_line_ms_" + size).constData(), naiveMs);
        bench::print(QByteArray("naive_vs_logview_" + size).constData(), naiveMs / cutMs);
    }
    return 0;
}

int runLogview(const QStringList& arguments)
{
    if (arguments.contains(QStringLiteral("--long")))
        return runLongLines(arguments);

    const qint64 count = qint64(bench::option(arguments, QStringLiteral("--lines"), 200000));
    const double rate = bench::option(arguments, QStringLiteral("--rate"), 50000);
    const bool withNaive = !arguments.contains(QStringLiteral("--no-naive"));

    const Account acme{QStringLiteral("acme.halvik.app"),
                       QStringLiteral("acme"),
                       QStringLiteral("demo@acme.example"),
                       QStringLiteral("secret7"),
                       {{QStringLiteral("rb-1"), QStringLiteral("Flood Robot")},
                        {QStringLiteral("rb-2"), QStringLiteral("Capacity Robot")}},
                       {}};
    Sandbox sandbox({acme}, 0, 0);
    if (!sandbox.ok())
        return 1;
    const QByteArray pause = "sleep 300\n";
    const QString paced = sandbox.write(QStringLiteral("paced.txt"),
                                        robotScenario(acme, acme.robots[0],
                                                      pause + "flood " + QByteArray::number(count) + ' ' +
                                                          QByteArray::number(rate) + ' ' +
                                                          QByteArray::number(seed) + "\nhang\n"));
    const QByteArray unpacedSteps =
        pause + "flood " + QByteArray::number(count) + " 0 " + QByteArray::number(seed) + "\nhang\n";
    const QString unpaced =
        sandbox.write(QStringLiteral("unpaced.txt"), robotScenario(acme, acme.robots[1], unpacedSteps));

    const QStringList expected = newestLines(count, keptLines);
    const QString lastLine = expected.last();

    auto window = std::make_unique<ConnectDialog>(nullptr);
    QLoadingButton* signIn = shownSignInButton(window.get());
    if (!signIn || !signIn->isEnabled()) {
        fail("the stored workspace's sign-in form is not ready");
        return 1;
    }
    signIn->click();
    if (!waitUntil([&] { return robotRow(window.get(), acme.robots[0].name) != nullptr; }, 20000)) {
        fail("signing in through the simulator failed");
        return 1;
    }

    bench::print("load_average_1m", loadAverage());
    QElapsedTimer clock;
    clock.start();
    StallMeter stalls(clock);
    const qint64 waitedBefore = runQueueWaitNs();
    const qint64 startNs = clock.nsecsElapsed();
    stalls.start();
    const Flood real = floodThroughWindow(window.get(), acme.robots[0].name, acme.robots[0].id, paced, count,
                                          lastLine, clock);
    stalls.stop();
    const qint64 waited = runQueueWaitNs() - waitedBefore;
    if (!real.ok)
        return 1;
    const QList<double> gaps = stalls.gaps(real.firstNs, real.doneNs);
    const double rss = rssMb();

    // What the view holds: exactly the newest lines, oldest first.
    LogView* view = shownLogView(window.get());
    QTextDocument* doc = view->document();
    int matching = 0;
    QTextBlock block = doc->firstBlock();
    for (int i = 0; i < expected.size() && block.isValid(); ++i, block = block.next())
        matching += block.text() == expected.at(i) ? 1 : 0;
    const bool contentOk = doc->blockCount() == keptLines && matching == keptLines;

    bench::print("logview_lines_per_s", real.linesPerSecond);
    bench::print("logview_offered_lines_per_s", rate);
    bench::print("logview_lag_ms", real.lagMs);
    bench::print("gui_stall_p99_ms", percentile(gaps, 0.99));
    bench::print("gui_stall_max_ms", maximum(gaps));
    // Share of the flood's time the GUI thread was ready but had no CPU.
    bench::print("gui_cpu_wait_share", double(waited) / double(real.doneNs - startNs));
    bench::print("logview_rss_mb", rss);
    bench::print("logview_lines_kept", doc->blockCount());
    bench::print("logview_newest_kept", contentOk ? 1 : 0);

    const Flood capacity = floodThroughWindow(window.get(), acme.robots[1].name, acme.robots[1].id, unpaced,
                                              count, lastLine, clock);
    if (!capacity.ok)
        return 1;
    bench::print("logview_capacity_lines_per_s", capacity.linesPerSecond);
    bench::print("logview_lines_per_cpu_s", capacity.linesPerCpuSecond);

    if (withNaive) {
        const Flood plain = floodNaive(shownLogView(window.get()), unpaced, acme.robots[1].id, acme.password,
                                       count, lastLine, clock);
        if (!plain.ok)
            return 1;
        bench::print("naive_lines_per_s", plain.linesPerSecond);
        bench::print("naive_lines_per_cpu_s", plain.linesPerCpuSecond);
        bench::print("logview_vs_naive", capacity.linesPerSecond / plain.linesPerSecond);
        bench::print("logview_vs_naive_cpu", capacity.linesPerCpuSecond / plain.linesPerCpuSecond);
    }

    window->exit();
    return contentOk ? 0 : 1;
}

} // namespace

HALVIK_BENCH_COMMAND("logview", "a robot's log flooded in the real connect window, against a naive view",
                     runLogview, true);
