// halvik-bench robots: a workspace whose account lists many robots, signed in
// in the real connect window (offscreen) against the simulator in demo mode.
// The GUI thread's CPU time from Sign In to every robot row listed and the
// window painted, at 1,000 and at 10,000 robots (--small, --large), and how
// far the time grows beyond linear between them.
#include "bench.h"
#include "windowbench.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTreeWidget>

using namespace windowbench;

namespace {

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

int listedRows(ConnectDialog* window)
{
    int rows = 0;
    for (QTreeWidget* tree : window->findChildren<QTreeWidget*>()) {
        if (QTreeWidgetItem* header = tree->topLevelItem(0)) {
            for (int i = 0; i < header->childCount(); ++i)
                rows += header->child(i)->isHidden() ? 0 : 1;
        }
    }
    return rows;
}

// GUI-thread CPU ms from Sign In to the listed rows painted; negative on failure.
double signInWith(int robots, double* wallMs, double* rssGrowthMb)
{
    Account account{QStringLiteral("many.halvik.app"),
                    QStringLiteral("many"),
                    QStringLiteral("ops@many.example"),
                    QStringLiteral("many-robots"),
                    {},
                    {}};
    for (int i = 1; i <= robots; ++i)
        account.robots.append({QStringLiteral("rb-%1").arg(i), QStringLiteral("Robot number %1").arg(i)});
    Sandbox sandbox({account}, 0, 0);
    if (!sandbox.ok())
        return -1;

    auto window = std::make_unique<ConnectDialog>(nullptr);
    window->resize(900, 600);
    window->show();
    const QList<QPushButton*> buttons = workspaceButtons(window.get());
    if (buttons.size() != 1) {
        fail("expected one stored workspace");
        return -1;
    }
    buttons.first()->click();
    QLoadingButton* signIn = shownSignInButton(window.get());
    if (!signIn || !signIn->isEnabled()) {
        fail("the stored workspace's sign-in form is not ready");
        return -1;
    }
    spin(50);
    const double rssBefore = rssMb();
    QElapsedTimer clock;
    clock.start();
    const qint64 cpuBefore = threadCpuNs();
    signIn->click();
    // A sign-in that ends without the list (one longer than the runner's
    // line may be, say) gives its button back at once.
    QPointer<QLoadingButton> button(signIn);
    const auto ended = [&] {
        return !button || button->isEnabled();
    };
    if (!waitUntil([&] { return listedRows(window.get()) == robots || ended(); }, 600000) ||
        listedRows(window.get()) != robots) {
        std::fprintf(stderr, "halvik-bench: %d of %d robots listed%s\n", listedRows(window.get()), robots,
                     ended() ? "; the sign-in ended without them" : "");
        return -1;
    }
    PaintProbe probe;
    window->installEventFilter(&probe);
    for (QWidget* child : window->findChildren<QWidget*>())
        child->installEventFilter(&probe);
    window->update();
    waitUntil([&] { return probe.painted; }, 10000);
    const double cpuMs = double(threadCpuNs() - cpuBefore) / 1e6;
    *wallMs = double(clock.nsecsElapsed()) / 1e6;
    *rssGrowthMb = rssMb() - rssBefore;
    window->exit();
    window.reset();
    // exit() ends every event loop, and every one started later, until the
    // application's own loop has run again: the next sign-in waits in one.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    return cpuMs;
}

int runRobots(const QStringList& arguments)
{
    const int small = int(bench::option(arguments, QStringLiteral("--small"), 1000));
    const int large = int(bench::option(arguments, QStringLiteral("--large"), 10000));
    bench::print("load_average_1m", loadAverage());
    double wallSmall = 0, wallLarge = 0, rssSmall = 0, rssLarge = 0;
    const double cpuSmall = signInWith(small, &wallSmall, &rssSmall);
    const double cpuLarge = cpuSmall < 0 ? -1 : signInWith(large, &wallLarge, &rssLarge);
    if (cpuSmall < 0 || cpuLarge < 0)
        return 1;
    const QByteArray s = QByteArray::number(small);
    const QByteArray l = QByteArray::number(large);
    bench::print(("robots_list_gui_ms_" + s).constData(), cpuSmall);
    bench::print(("robots_list_wall_ms_" + s).constData(), wallSmall);
    bench::print(("robots_list_rss_mb_" + s).constData(), rssSmall);
    bench::print(("robots_list_gui_ms_" + l).constData(), cpuLarge);
    bench::print(("robots_list_wall_ms_" + l).constData(), wallLarge);
    bench::print(("robots_list_rss_mb_" + l).constData(), rssLarge);
    // 1 is linear; above 1 the time per robot grows with the list.
    bench::print("robots_list_vs_linear", cpuLarge / (cpuSmall * double(large) / double(small)));
    return 0;
}

} // namespace

HALVIK_BENCH_COMMAND("robots", "a sign-in that lists 1,000 and 10,000 robots in the real connect window",
                     runRobots, true);
