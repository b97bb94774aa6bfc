// halvik-bench reconnect: robots whose runners end by themselves, in the real
// connect window (offscreen) with the simulator in demo mode.
//
// Drops: 50 connected robots whose runners are all killed at once, and again
// every 30 s, for 10 minutes. Figures: the GUI thread's stalls (p99 of the
// gaps of a 10 ms timer), the most runners started within one 100 ms slot,
// this process's CPU time over the wall time, and its resident memory's
// growth. Crash loop: one robot whose runner ends 0.5 s after "connected",
// for ever, for 10 minutes: the runners started for it.
//
// --quick shortens both phases to a minute each, for a look; the figures are
// taken at full length. --minutes N sets both lengths; --drops-only and
// --crash-loop-only run one phase (each phase runs in a process of its own).
#include "bench.h"
#include "windowbench.h"

#include "session/robotlifecycle.h"

#include <QProcess>

#include <csignal>
#include <sys/resource.h>

using namespace windowbench;

namespace {

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Every robot runner the window starts, by the time (ms of the clock) its
// process started.
class StartLog
{
public:
    explicit StartLog(const QElapsedTimer& clock) : m_clock(clock)
    {
        ConnectDialog::setHandlerFactory([this](QObject* parent, int kind) {
            auto* handler = new ProcHandler(parent, kind);
            if (kind == 2) {
                QObject::connect(handler->process(), &QProcess::started, handler, [this, handler] {
                    if (!handler->robotId().isEmpty())
                        m_starts.append(m_clock.elapsed());
                });
            }
            return handler;
        });
    }
    ~StartLog() { ConnectDialog::setHandlerFactory({}); }

    int count(qint64 from = 0) const
    {
        return int(
            std::count_if(m_starts.cbegin(), m_starts.cend(), [from](qint64 at) { return at >= from; }));
    }
    // The most starts within one 100 ms slot at or after `from`, slots counted
    // from every start (a sliding window).
    int peakPer100ms(qint64 from) const
    {
        QList<qint64> starts;
        for (qint64 at : m_starts) {
            if (at >= from)
                starts.append(at);
        }
        std::sort(starts.begin(), starts.end());
        int peak = 0;
        qsizetype first = 0;
        for (qsizetype i = 0; i < starts.size(); ++i) {
            while (starts.at(i) - starts.at(first) >= 100)
                ++first;
            peak = std::max(peak, int(i - first + 1));
        }
        return peak;
    }

private:
    const QElapsedTimer& m_clock;
    QList<qint64> m_starts;
};

// Runs the event loop for `ms` without polling, so that the waiting costs
// this process (whose CPU time is a figure) nothing of its own.
void idle(qint64 ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

QList<qint64> robotRunnerPids(ConnectDialog* window)
{
    QList<qint64> pids;
    for (ProcHandler* handler : window->findChildren<ProcHandler*>()) {
        if (handler->kind() == 2 && !handler->robotId().isEmpty() && handler->processId() != 0)
            pids.append(handler->processId());
    }
    return pids;
}

int connectedRows(ConnectDialog* window)
{
    int n = 0;
    for (TreeItem* row : window->findChildren<TreeItem*>())
        n += rowConnected(row) ? 1 : 0;
    return n;
}

bool signInAll(ConnectDialog* window, int expected)
{
    for (QPushButton* button : workspaceButtons(window)) {
        button->click();
        QLoadingButton* signIn = shownSignInButton(window);
        if (!signIn || !signIn->isEnabled()) {
            fail("a stored workspace's sign-in form is not ready");
            return false;
        }
        signIn->click();
    }
    if (!waitUntil([&] { return connectedRows(window) == expected; }, 180000)) {
        std::fprintf(stderr, "halvik-bench: only %d of %d robots connected\n", connectedRows(window),
                     expected);
        return false;
    }
    return true;
}

Account account(const QString& name, int robots)
{
    Account a{name + QStringLiteral(".halvik.app"), name, QStringLiteral("ops@%1.example").arg(name),
              QStringLiteral("drops-%1").arg(name), {},   {}};
    for (int i = 1; i <= robots; ++i) {
        const QString id = QStringLiteral("%1-%2").arg(name.left(1)).arg(i, 2, 10, QLatin1Char('0'));
        a.robots.append({id, QStringLiteral("%1 robot %2").arg(name).arg(i)});
        a.remembered.append(id);
    }
    return a;
}

bool drops(int robots, qint64 lengthMs)
{
    // Quiet robots: what is measured is the reconnecting, not their logs.
    Sandbox sandbox({account(QStringLiteral("alpha"), robots)}, 0, 100);
    if (!sandbox.ok())
        return false;
    QElapsedTimer clock;
    clock.start();
    StartLog starts(clock);
    auto window = std::make_unique<ConnectDialog>(nullptr);
    if (!signInAll(window.get(), robots))
        return false;
    spin(2000);

    StallMeter stalls(clock);
    const double rssBefore = rssMb();
    const double cpuBefore = processCpuSeconds();
    const qint64 from = clock.elapsed();
    stalls.start();
    int kills = 0;
    for (qint64 next = from; clock.elapsed() < from + lengthMs; next += 30000) {
        idle(next - clock.elapsed());
        if (clock.elapsed() >= from + lengthMs)
            break;
        const QList<qint64> pids = robotRunnerPids(window.get());
        for (qint64 pid : pids)
            ::kill(pid_t(pid), SIGKILL);
        kills += int(pids.size());
        std::fprintf(stderr, "halvik-bench: %llds: killed %d runners; robots connected %d, reconnecting %d\n",
                     (long long)((clock.elapsed() - from) / 1000), int(pids.size()),
                     window->robotLifecycle()->connectedCount(),
                     window->robotLifecycle()->reconnectingCount());
    }
    stalls.stop();
    const double wall = double(clock.elapsed() - from) / 1000.0;
    const double cpu = processCpuSeconds() - cpuBefore;
    const QList<double> gaps = stalls.gaps();

    bench::print("reconnect_robots", robots);
    bench::print("reconnect_runners_killed", kills);
    bench::print("reconnect_starts", starts.count(from));
    bench::print("reconnect_gui_stall_p99_ms", percentile(gaps, 0.99));
    bench::print("reconnect_gui_stall_max_ms", maximum(gaps));
    bench::print("reconnect_max_starts_per_100ms", starts.peakPer100ms(from));
    bench::print("reconnect_cpu_share", cpu / wall);
    bench::print("reconnect_rss_growth_mb", rssMb() - rssBefore);
    window->exit();
    return true;
}

bool crashLoop(qint64 lengthMs)
{
    Sandbox sandbox({account(QStringLiteral("omega"), 1)}, 0, 100);
    if (!sandbox.ok())
        return false;
    qputenv("HALVIK_SIM_END_AFTER_MS", "500");
    QElapsedTimer clock;
    clock.start();
    StartLog starts(clock);
    auto window = std::make_unique<ConnectDialog>(nullptr);
    if (!signInAll(window.get(), 1))
        return false;
    const qint64 from = clock.elapsed();
    idle(lengthMs);
    bench::print("reconnect_crash_loop_starts", starts.count(0));
    window->exit();
    qunsetenv("HALVIK_SIM_END_AFTER_MS");
    return from >= 0;
}

// Runs one phase in a process of its own (the window's Quit ends the
// application's loops, and each phase has a sandbox of its own); its figures
// go to this process's standard output.
bool runPhase(const QString& phase, double minutes, int robots)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("reconnect"), phase, QStringLiteral("--minutes"), QString::number(minutes),
                 QStringLiteral("--robots"), QString::number(robots)});
    if (!child.waitForFinished(int(minutes * 60000) + 300000))
        return false;
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

int runReconnect(const QStringList& arguments)
{
    const bool quick = arguments.contains(QStringLiteral("--quick"));
    const double minutes = bench::option(arguments, QStringLiteral("--minutes"), quick ? 1 : 10);
    const int robots = int(bench::option(arguments, QStringLiteral("--robots"), 50));
    const qint64 lengthMs = qint64(minutes * 60000);
    if (arguments.contains(QStringLiteral("--drops-only")))
        return drops(robots, lengthMs) ? 0 : 1;
    if (arguments.contains(QStringLiteral("--crash-loop-only")))
        return crashLoop(lengthMs) ? 0 : 1;
    bench::print("load_average_1m", loadAverage());
    std::fflush(stdout);
    const bool dropsDone = runPhase(QStringLiteral("--drops-only"), minutes, robots);
    const bool loopDone = runPhase(QStringLiteral("--crash-loop-only"), minutes, robots);
    return dropsDone && loopDone ? 0 : 1;
}

} // namespace

HALVIK_BENCH_COMMAND("reconnect",
                     "robots whose runners end by themselves: drops every 30 s, and a crash loop",
                     runReconnect, true);
