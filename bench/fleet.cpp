// halvik-bench fleet: 50 robots in two workspaces connected at once in the real
// connect window (offscreen), each runner (the simulator in demo mode) logging
// 200 lines/s, for 20 s. Both workspaces are signed in the way a user does it
// (workspace button, then Sign In); every robot is remembered in the
// credentials file, so signing in connects them all.
//
// Figures: gaps of a 10 ms timer on the GUI thread while the fleet logs; the
// time from a workspace switch or a robot selection to the chosen robot's log
// view being painted (median); resident memory at the end.
#include "bench.h"
#include "windowbench.h"

#include <QEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTreeWidgetItem>

using namespace windowbench;

namespace {

// Notes that a widget was painted.
class PaintProbe : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Runs `action`, then the event loop until the log view shown afterwards has
// been painted; returns the time in ms, or a negative value when nothing was
// painted within a second.
double timeToPage(ConnectDialog* window, const std::function<void()>& action)
{
    QElapsedTimer clock;
    clock.start();
    action();
    LogView* view = shownLogView(window);
    if (!view)
        return -1;
    PaintProbe probe;
    view->viewport()->installEventFilter(&probe);
    while (!probe.painted && clock.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    view->viewport()->removeEventFilter(&probe);
    return probe.painted ? ms : -1;
}

QTreeWidgetItem* itemOf(TreeItem* row, QTreeWidget** tree)
{
    for (QWidget* w = row->parentWidget(); w; w = w->parentWidget()) {
        if (auto* t = qobject_cast<QTreeWidget*>(w)) {
            *tree = t;
            QTreeWidgetItem* header = t->topLevelItem(0);
            for (int i = 0; header && i < header->childCount(); ++i) {
                if (t->itemWidget(header->child(i), 0) == row)
                    return header->child(i);
            }
            return nullptr;
        }
    }
    return nullptr;
}

int runFleet(const QStringList& arguments)
{
    const int perWorkspace = int(bench::option(arguments, QStringLiteral("--robots"), 25));
    const double rate = bench::option(arguments, QStringLiteral("--rate"), 200);
    const int seconds = int(bench::option(arguments, QStringLiteral("--seconds"), 20));

    QList<Account> accounts;
    for (const QString& name : {QStringLiteral("alpha"), QStringLiteral("beta")}) {
        Account account{
            name + QStringLiteral(".halvik.app"), name, QStringLiteral("ops@%1.example").arg(name),
            QStringLiteral("fleet-%1").arg(name), {},   {}};
        for (int i = 1; i <= perWorkspace; ++i) {
            const QString id = QStringLiteral("%1-%2").arg(name.left(1)).arg(i, 2, 10, QLatin1Char('0'));
            account.robots.append({id, QStringLiteral("%1 robot %2").arg(name).arg(i)});
            account.remembered.append(id);
        }
        accounts.append(account);
    }
    Sandbox sandbox(accounts, rate, 100);
    if (!sandbox.ok())
        return 1;
    const int total = 2 * perWorkspace;

    bench::print("load_average_1m", loadAverage());
    auto window = std::make_unique<ConnectDialog>(nullptr);
    QElapsedTimer clock;
    clock.start();
    const QList<QPushButton*> buttons = workspaceButtons(window.get());
    if (buttons.size() != 2) {
        fail("expected two stored workspaces");
        return 1;
    }
    for (QPushButton* button : buttons) {
        button->click();
        QLoadingButton* signIn = shownSignInButton(window.get());
        if (!signIn || !signIn->isEnabled()) {
            fail("a stored workspace's sign-in form is not ready");
            return 1;
        }
        signIn->click();
    }
    auto connectedCount = [&] {
        int n = 0;
        for (TreeItem* row : window->findChildren<TreeItem*>())
            n += rowConnected(row) ? 1 : 0;
        return n;
    };
    if (!waitUntil([&] { return connectedCount() == total; }, 180000)) {
        std::fprintf(stderr, "halvik-bench: only %d of %d robots connected\n", connectedCount(), total);
        return 1;
    }
    bench::print("fleet_connect_all_s", double(clock.elapsed()) / 1000.0);

    // Lines reaching the window, to show the load was there.
    qint64 lines = 0;
    QObject counting;
    for (ProcHandler* handler : window->findChildren<ProcHandler*>()) {
        if (handler->kind() == 2 && handler->processId() != 0)
            QObject::connect(handler, &ProcHandler::receivedLog, &counting, [&lines] { ++lines; });
    }

    StallMeter stalls(clock);
    QList<double> switches;
    int failedSwitches = 0;
    QRandomGenerator random(20240614);
    int step = 0;
    const qint64 waitedBefore = runQueueWaitNs();
    stalls.start();
    const qint64 from = clock.nsecsElapsed();
    const qint64 until = from + qint64(seconds) * 1000000000;
    while (clock.nsecsElapsed() < until) {
        spin(400);
        const bool switchWorkspace = step++ % 2 == 0;
        double ms = -1;
        if (switchWorkspace) {
            QPushButton* other = nullptr;
            for (QPushButton* button : workspaceButtons(window.get())) {
                QWidget* marker =
                    button->parentWidget()->findChild<QPushButton*>(QStringLiteral("selection_marker"));
                if (marker && !marker->isVisible())
                    other = button;
            }
            if (other)
                ms = timeToPage(window.get(), [other] { other->click(); });
        } else {
            QList<TreeItem*> candidates;
            LogView* shown = shownLogView(window.get());
            for (TreeItem* row : window->findChildren<TreeItem*>()) {
                if (row->isVisible() && rowConnected(row))
                    candidates.append(row);
            }
            QTreeWidget* tree = nullptr;
            QTreeWidgetItem* item = nullptr;
            while (!candidates.isEmpty() && !item) {
                TreeItem* row = candidates.takeAt(qsizetype(random.bounded(quint32(candidates.size()))));
                QTreeWidgetItem* candidate = itemOf(row, &tree);
                if (candidate && !candidate->isSelected())
                    item = candidate;
            }
            if (item)
                ms = timeToPage(window.get(), [tree, item] { tree->setCurrentItem(item); });
            if (shownLogView(window.get()) == shown)
                ms = -1;
        }
        if (ms >= 0)
            switches.append(ms);
        else
            ++failedSwitches;
    }
    stalls.stop();
    const qint64 waited = runQueueWaitNs() - waitedBefore;
    const QList<double> gaps = stalls.gaps(from, until);

    bench::print("fleet_robots_connected", connectedCount());
    bench::print("fleet_lines_per_s", double(lines) / double(seconds));
    bench::print("fleet_gui_stall_p99_ms", percentile(gaps, 0.99));
    bench::print("fleet_gui_stall_max_ms", maximum(gaps));
    bench::print("fleet_gui_cpu_wait_share", double(waited) / double(clock.nsecsElapsed() - from));
    bench::print("fleet_switch_ms", bench::median(switches));
    bench::print("fleet_switch_p90_ms", percentile(switches, 0.9));
    bench::print("fleet_switch_samples", switches.size());
    bench::print("fleet_rss_mb", rssMb());
    if (failedSwitches)
        std::fprintf(stderr, "halvik-bench: %d switches showed no new page\n", failedSwitches);

    window->exit();
    return 0;
}

} // namespace

HALVIK_BENCH_COMMAND("fleet", "50 robots in two workspaces logging at once in the real connect window",
                     runFleet, true);
