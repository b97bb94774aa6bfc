#pragma once

// Plumbing shared by the benchmarks of the connect window (logview, fleet,
// startup): a private profile with the runner simulator first on PATH, the
// window's controls found the way a user meets them, a stall meter on the GUI
// thread and memory figures.

#include "bench.h"
#include "connect/connectdialog.h"
#include "connect/logview.h"
#include "runner/prochandler.h"
#include "widgets/qloadingbutton.h"
#include "widgets/treewidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace windowbench {

struct Robot
{
    QString id;
    QString name;
};

struct Account
{
    QString address;
    QString name;
    QString identity;
    QString password;
    QList<Robot> robots;
    QStringList remembered;
};

inline QString toolsDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../tools"));
}

inline void fail(const char* what)
{
    std::fprintf(stderr, "halvik-bench: %s\n", what);
}

// A private HOME (with the credentials file of the given accounts), TMPDIR and
// simulator settings for this process and every child it starts. Nothing of
// the user's own profile is read or written.
class Sandbox
{
public:
    Sandbox(const QList<Account>& accounts, double linesPerSecond, int delayMs)
    {
        if (!m_dir.isValid())
            return;
        const QString runner = toolsDir() + QStringLiteral("/halvik-pavrel");
        if (!QFileInfo(runner).isExecutable()) {
            fail("the runner simulator is not built (build/tools/halvik-pavrel)");
            return;
        }
        QDir().mkpath(home() + QStringLiteral("/AppData/Local/Halvik"));
        QDir().mkpath(path(QStringLiteral("tmp")));
        QDir().mkpath(path(QStringLiteral("runtime")));
        QFile(path(QStringLiteral("runtime")))
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QJsonArray workspaces;
        QByteArray yaml = "credentials:\n";
        for (const Account& account : accounts) {
            QJsonArray robots;
            for (const Robot& robot : account.robots)
                robots.append(
                    QJsonObject{{QStringLiteral("id"), robot.id}, {QStringLiteral("name"), robot.name}});
            workspaces.append(
                QJsonObject{{QStringLiteral("address"), account.address},
                            {QStringLiteral("name"), account.name},
                            {QStringLiteral("users"),
                             QJsonArray{QJsonObject{{QStringLiteral("identity"), account.identity},
                                                    {QStringLiteral("password"), account.password}}}},
                            {QStringLiteral("robots"), robots}});
            yaml += "  " + account.address.toUtf8() + ":\n";
            yaml += "    identity: " + account.identity.toUtf8() + "\n";
            yaml += "    password: " + account.password.toUtf8().toBase64() + "\n";
            yaml += "    connected_at: 2024-06-14T09:00:00.000Z\n";
            if (account.remembered.isEmpty()) {
                yaml += "    robots: []\n";
            } else {
                yaml += "    robots:\n";
                for (const QString& id : account.remembered)
                    yaml += "      - " + id.toUtf8() + "\n";
            }
            yaml += "    vaults: {}\n";
        }
        write(QStringLiteral("accounts.json"),
              QJsonDocument(QJsonObject{{QStringLiteral("workspaces"), workspaces}}).toJson());
        if (!accounts.isEmpty()) {
            QFile file(home() + QStringLiteral("/AppData/Local/Halvik/credentials.yaml"));
            if (file.open(QIODevice::WriteOnly))
                file.write(yaml);
        }

        qputenv("HOME", QFile::encodeName(home()));
        qputenv("TMPDIR", QFile::encodeName(path(QStringLiteral("tmp"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path(QStringLiteral("runtime"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home() + QStringLiteral("/.config")));
        qputenv("PATH", QFile::encodeName(toolsDir()) + ':' + qgetenv("PATH"));
        qputenv("HALVIK_SIM_ACCOUNTS", QFile::encodeName(path(QStringLiteral("accounts.json"))));
        qputenv("HALVIK_SIM_RATE", QByteArray::number(linesPerSecond));
        qputenv("HALVIK_SIM_DELAY_MS", QByteArray::number(delayMs));
        qunsetenv("HALVIK_SIM_SCENARIO");
        qunsetenv("HALVIK_SIM_JOURNAL");
        m_ok = true;
    }

    bool ok() const { return m_ok; }
    QString home() const { return path(QStringLiteral("home")); }
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    QString write(const QString& name, const QByteArray& content) const
    {
        QFile file(path(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        return file.fileName();
    }

private:
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/halvik-bench-XXXXXX")};
    bool m_ok = false;
};

// Runs the event loop until `done` holds or `timeoutMs` has passed; false on
// timeout. The loop sleeps between checks, so the processes under test get the
// machine.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(2);
    bool ok = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            ok = true;
            loop.quit();
        } else if (clock.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    return ok;
}

inline void spin(int ms)
{
    QElapsedTimer clock;
    clock.start();
    waitUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

// A 10 ms timer on the GUI thread; a gap between two of its ticks is how long
// the thread could not attend to anything else (input, painting).
class StallMeter : public QObject
{
public:
    explicit StallMeter(const QElapsedTimer& clock) : m_clock(clock)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                m_ticks.append({now, double(now - m_last) / 1e6});
            m_last = now;
        });
    }
    void start()
    {
        m_last = -1;
        m_ticks.clear();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    // Gaps in ms of the ticks that fell between two instants (ns of the clock).
    QList<double> gaps(qint64 from = 0, qint64 to = -1) const
    {
        QList<double> out;
        for (const Tick& tick : m_ticks) {
            if (tick.at >= from && (to < 0 || tick.at - qint64(tick.gapMs * 1e6) <= to))
                out.append(tick.gapMs);
        }
        return out;
    }

private:
    struct Tick
    {
        qint64 at;
        double gapMs;
    };
    const QElapsedTimer& m_clock;
    QTimer m_timer;
    qint64 m_last = -1;
    QList<Tick> m_ticks;
};

inline double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype at =
        std::min<qsizetype>(values.size() - 1, qsizetype(std::ceil(p * double(values.size())) - 1));
    return values.at(std::max<qsizetype>(0, at));
}

inline double maximum(const QList<double>& values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Resident memory of a process in MiB (Linux), 0 when unknown.
inline double rssMb(qint64 pid = 0)
{
    const qint64 kb = bench::statusKb("VmRSS:", pid);
    return kb < 0 ? 0 : kb / 1024.0;
}

// CPU time of the calling thread in ns: what the GUI thread itself spent,
// whatever else the machine is doing.
inline qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Time the calling thread has spent waiting for a CPU while ready to run, in
// ns (Linux schedstat): a GUI stall during which this grew was the machine's
// doing, not the program's.
inline qint64 runQueueWaitNs()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(1).toLongLong() : 0;
}

// The machine's load average over the last minute: figures taken on a busy
// machine are to be read with it.
inline double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

// -- the window's controls, found as a user sees them --------------------------

inline QList<QPushButton*> workspaceButtons(ConnectDialog* window)
{
    QList<QPushButton*> buttons = window->findChildren<QPushButton*>(QStringLiteral("workspace_button"));
    std::sort(buttons.begin(), buttons.end(), [window](QPushButton* a, QPushButton* b) {
        return a->mapTo(window, QPoint()).y() < b->mapTo(window, QPoint()).y();
    });
    return buttons;
}

inline QLoadingButton* shownSignInButton(ConnectDialog* window)
{
    for (QLoadingButton* button : window->findChildren<QLoadingButton*>(QStringLiteral("sign_in_button"))) {
        if (button->isVisible())
            return button;
    }
    return nullptr;
}

inline TreeItem* robotRow(ConnectDialog* window, const QString& name)
{
    for (TreeItem* row : window->findChildren<TreeItem*>()) {
        if (row->nameLabel && row->nameLabel->text() == name)
            return row;
    }
    return nullptr;
}

inline bool rowConnected(TreeItem* row)
{
    return row && row->nameLabel->property("connected").toBool();
}

inline LogView* shownLogView(ConnectDialog* window)
{
    for (LogView* view : window->findChildren<LogView*>()) {
        if (view->isVisible())
            return view;
    }
    return nullptr;
}

// The runner handler that was told this robot id and still has a child.
inline ProcHandler* runnerOf(ConnectDialog* window, const QString& robotId)
{
    ProcHandler* found = nullptr;
    for (ProcHandler* handler : window->findChildren<ProcHandler*>()) {
        if (handler->kind() == 2 && handler->robotId() == robotId && handler->processId() != 0)
            found = handler;
    }
    return found;
}

// The robot's side of the runner protocol in scenario mode, up to "connected"
// and a pause, followed by the given steps.
inline QByteArray robotScenario(const Account& account, const Robot& robot, const QByteArray& steps)
{
    const QByteArray time = "\"time\":\"2024-06-14 09:00:00.000\",";
    QJsonArray items;
    for (const Robot& r : account.robots)
        items.append(QJsonObject{{QStringLiteral("id"), r.id}, {QStringLiteral("name"), r.name}});
    QByteArray text;
    text += "emit {" + time + "\"status\":\"started\",\"level\":\"info\",\"msg\":\"Runner starting\"}\n";
    text += "emit {" + time + "\"status\":\"waiting_input\",\"level\":\"info\",\"msg\":\"Password\"}\n";
    text += "read\n";
    text += "emit {" + time +
            "\"status\":\"logged_in\",\"level\":\"info\",\"msg\":\"Signed in\",\"workspace\":\"" +
            account.name.toUtf8() + "\"}\n";
    text += "emit {" + time +
            "\"status\":\"waiting_selection\",\"level\":\"info\",\"msg\":\"Choose a robot\","
            "\"items\":" +
            QJsonDocument(items).toJson(QJsonDocument::Compact) + "}\n";
    text += "read\n";
    text += "emit {" + time + "\"status\":\"connected\",\"level\":\"info\",\"msg\":\"Robot " +
            robot.name.toUtf8() + " connected\"}\n";
    text += steps;
    return text;
}

} // namespace windowbench
