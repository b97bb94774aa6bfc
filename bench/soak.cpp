// halvik-bench soak: the connect window through hundreds of whole working
// sessions against the runner simulator: sign in, connect two robots, let them
// log, disconnect them, Sign Out. Whatever a cycle leaves behind (memory, file
// descriptors, child processes, zombies) adds up over the cycles.
#include "bench.h"
#include "windowbench.h"

#include <QAction>
#include <QApplication>

#include <sys/types.h>
#include <unistd.h>

using namespace windowbench;

namespace {

int openFds()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Children of this process, and how many of them are zombies.
void children(int* all, int* zombies)
{
    *all = 0;
    *zombies = 0;
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.isEmpty() || !pid.at(0).isDigit())
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // pid (comm) state ppid ...: the command may hold spaces and brackets.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields.at(1) != self.toLatin1())
            continue;
        ++*all;
        if (fields.at(0) == "Z")
            ++*zombies;
    }
}

// The row of the robot in the shown workspace's tree: rows of workspaces
// signed out before may still be waiting to be deleted.
TreeItem* shownRow(ConnectDialog* window, const QString& name)
{
    for (TreeItem* row : window->findChildren<TreeItem*>()) {
        if (row->isVisible() && row->nameLabel && row->nameLabel->text() == name)
            return row;
    }
    return nullptr;
}

QAction* enabledAction(const QString& text)
{
    // A workspace's actions live with its row; its menu is made only when
    // it is first opened.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (QAction* action : window->findChildren<QAction*>()) {
            if (action->text() == text && action->isEnabled())
                return action;
        }
    }
    return nullptr;
}

int runSoak(const QStringList& arguments)
{
    const int cycles = int(bench::option(arguments, QStringLiteral("--cycles"), 500));
    const int from = int(bench::option(arguments, QStringLiteral("--from"), 100));

    const Account account{QStringLiteral("soak.halvik.app"),
                          QStringLiteral("soak"),
                          QStringLiteral("ops@soak.example"),
                          QStringLiteral("soak-pass"),
                          {{QStringLiteral("sk-1"), QStringLiteral("Soak one")},
                           {QStringLiteral("sk-2"), QStringLiteral("Soak two")}},
                          {}};
    Sandbox sandbox({account}, 200, 5);
    if (!sandbox.ok())
        return 1;
    bench::print("load_average_1m", loadAverage());

    auto window = std::make_unique<ConnectDialog>(nullptr);
    spin(200);
    const int fdsAtStart = openFds();
    int childrenAtStart = 0;
    int zombiesAtStart = 0;
    children(&childrenAtStart, &zombiesAtStart);

    const QStringList names{QStringLiteral("Soak one"), QStringLiteral("Soak two")};
    double rssFrom = 0;
    QElapsedTimer clock;
    clock.start();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        QLoadingButton* signIn = nullptr;
        if (!waitUntil([&] { return (signIn = shownSignInButton(window.get())) && signIn->isEnabled(); },
                       10000)) {
            std::fprintf(stderr, "halvik-bench: cycle %d: no sign-in form ready\n", cycle);
            return 1;
        }
        signIn->click();
        if (!waitUntil(
                [&] { return shownRow(window.get(), names.at(0)) && shownRow(window.get(), names.at(1)); },
                10000)) {
            std::fprintf(stderr, "halvik-bench: cycle %d: no robots listed\n", cycle);
            return 1;
        }
        for (const QString& name : names)
            shownRow(window.get(), name)->actConnect->trigger();
        if (!waitUntil(
                [&] {
                    return rowConnected(shownRow(window.get(), names.at(0))) &&
                           rowConnected(shownRow(window.get(), names.at(1)));
                },
                10000)) {
            std::fprintf(stderr, "halvik-bench: cycle %d: robots did not connect\n", cycle);
            return 1;
        }
        spin(100); // they log
        for (const QString& name : names)
            shownRow(window.get(), name)->actDisconnect->trigger();
        if (!waitUntil(
                [&] {
                    return !rowConnected(shownRow(window.get(), names.at(0))) &&
                           !rowConnected(shownRow(window.get(), names.at(1)));
                },
                10000)) {
            std::fprintf(stderr, "halvik-bench: cycle %d: robots did not disconnect\n", cycle);
            return 1;
        }
        QAction* signOut = enabledAction(QStringLiteral("Sign Out"));
        if (!signOut) {
            std::fprintf(stderr, "halvik-bench: cycle %d: Sign Out not offered\n", cycle);
            return 1;
        }
        signOut->trigger();
        // Retired sessions and handlers go on later turns of the event loop.
        spin(20);
        if (cycle == from)
            rssFrom = rssMb();
        if (cycle % 50 == 0)
            std::fprintf(stderr, "cycle %d: %.1f MiB, %d fds, %.0f s\n", cycle, rssMb(), openFds(),
                         clock.elapsed() / 1000.0);
    }
    // Children stopped at the last Sign Out are reaped once they have ended.
    int childrenAtEnd = 0;
    int zombiesAtEnd = 0;
    waitUntil(
        [&] {
            children(&childrenAtEnd, &zombiesAtEnd);
            return childrenAtEnd <= childrenAtStart && zombiesAtEnd == 0;
        },
        5000);
    spin(200);
    children(&childrenAtEnd, &zombiesAtEnd);

    bench::print("soak_cycles", cycles);
    bench::print("soak_rss_growth_mb", rssMb() - rssFrom);
    bench::print("soak_rss_mb", rssMb());
    bench::print("soak_fds_start", fdsAtStart);
    bench::print("soak_fds_end", openFds());
    bench::print("soak_children_start", childrenAtStart);
    bench::print("soak_children_end", childrenAtEnd);
    bench::print("soak_zombies_end", zombiesAtEnd);
    bench::print("soak_cycle_ms", double(clock.elapsed()) / cycles);

    window->exit();
    return 0;
}

} // namespace

HALVIK_BENCH_COMMAND("soak", "500 cycles of sign-in, two robots, disconnect, Sign Out", runSoak, true);
