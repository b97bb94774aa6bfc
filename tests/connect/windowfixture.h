/*
 * Gives a widget test both ends of the connect window: the programs it runs and the state it
 * keeps. SimulatorFixture prepares the environment variables, the scenario and the credentials
 * file, which must be in place before the window reads them or starts a process.
 * ConnectDialogProbe then drives the window through its own handlers and reads its workspaces,
 * sessions and rows. Afterwards the journal and the credentials file show what the processes and
 * the window did. The probe keeps no state, while the fixture changes variables and a data folder
 * shared by the whole test process, so fixtures must not overlap.
 */
#pragma once

// Shared by the connect window's widget tests: white-box access to the
// window, a private simulator setup (scenario, journal, credentials file) and
// small waits.

#include "app/paths.h"
#include "connect/connectdialog.h"
#include "connect/logview.h"
#include "dialogprobe.h"
#include "platform/process.h"
#include "runner/credentialstore.h"
#include "runner/credentialwriter.h"
#include "runner/prochandler.h"
#include "session/robotlifecycle.h"
#include "testenv.h"
#include "widgets/qloadingbutton.h"
#include "widgets/treewidget.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <csignal>

struct ConnectDialogProbe
{
    static Workspace* current(ConnectDialog* w) { return w->currentWorkspace; }
    static QList<Workspace*> workspaces(ConnectDialog* w)
    {
        QList<Workspace*> found;
        // Follows workspaceOrder, so the result keeps the window's order. A uuid with no workspace
        // would show up as a null entry.
        for (const QString& uuid : std::as_const(w->workspaceOrder))
            found.append(w->workspaces.value(uuid));
        return found;
    }
    static QWidget* shownPage(ConnectDialog* w) { return w->shownPage; }
    static QWidget* shownTree(ConnectDialog* w) { return w->shownTree; }
    static QWidget* tabBar(ConnectDialog* w)
    {
        return w->findChild<QWidget*>(QStringLiteral("tabBarWidget"));
    }
    static Workspace* connectedWorkspace(ConnectDialog* w, const QString& address)
    {
        // value() returns null for an address without a connected workspace and adds nothing to
        // the map, so asking does not change the window.
        return w->connectedWorkspaces.value(address);
    }
    static void loadWorkspaces(ConnectDialog* w, bool autoStart) { w->loadWorkspaces(autoStart); }
    static int signInsRunning(ConnectDialog* w) { return w->robotLifecycle()->signInsRunning(); }
    // The window saves the credentials file on a thread of its own.
    static bool waitForSaves(ConnectDialog* w) { return w->credentialWriter->finish(10000); }
    static void showWorkspace(ConnectDialog* w, Workspace* ws) { w->handleWSClicked(ws->uuid()); }
    static Workspace* addWorkspace(ConnectDialog* w) { return w->addConnect(-1); }
    static void receivedLog(ConnectDialog* w, Session* s, const QString& msg)
    {
        w->receivedLog(s, QStringLiteral("12:00:00"), QStringLiteral("info"), msg);
    }
    static void receivedLog(ConnectDialog* w, Session* s, const QString& time, const QString& level,
                            const QString& msg)
    {
        w->receivedLog(s, time, level, msg);
    }
    static void robotsListed(ConnectDialog* w, Session* s, const QList<RobotInfo*>& robots)
    {
        w->robotsListed(s, robots);
    }
    static void authFailed(ConnectDialog* w, Session* s) { w->authFailed(s); }
    static void signOut(ConnectDialog* w, Workspace* ws) { w->signOut(ws); }
    static int retiredSessions(ConnectDialog* w) { return int(w->retiredSessions.size()); }

    // The robot's row, built as the window builds a row it needs.
    static TreeItem* row(Workspace* ws, const QString& id)
    {
        // The tree must already sit inside the dialog, because the window is found through it.
        auto* w = qobject_cast<ConnectDialog*>(ws->tree->window());
        // Robots are children of the first top-level item, so the tree needs that header before a
        // row is asked for.
        QTreeWidgetItem* header = ws->tree->topLevelItem(0);
        for (int i = 0; i < header->childCount(); ++i) {
            if (header->child(i)->data(0, Qt::UserRole).toString() == id)
                return w->buildRow(ws, header->child(i));
        }
        // An id that is not listed gives null, and no row is built for it.
        return nullptr;
    }
    static QStringList rowIds(Workspace* ws, bool visibleOnly)
    {
        QStringList ids;
        QTreeWidgetItem* header = ws->tree->topLevelItem(0);
        for (int i = 0; i < header->childCount(); ++i) {
            // isHidden() reports the item's own hidden flag. Rows under a collapsed header
            // therefore still count as visible.
            if (visibleOnly && header->child(i)->isHidden())
                continue;
            ids.append(header->child(i)->data(0, Qt::UserRole).toString());
        }
        return ids;
    }
    static QPushButton* workspaceButton(Workspace* ws)
    {
        // Item 1 is the second one in the row's layout. Changing the order of that layout breaks
        // this lookup, and the cast gives null if another kind of widget stands there.
        return qobject_cast<QPushButton*>(ws->rowLayout->itemAt(1)->widget());
    }
    // The sign-in session is kept under a null QString key instead of a robot's id. The result is
    // null when the workspace has no such session.
    static Session* signIn(Workspace* ws) { return ws->sessions.value(QString()); }
    // The sign-in session with its form built, as showing it would build it.
    static Session* form(ConnectDialog* w, Workspace* ws)
    {
        Session* s = signIn(ws);
        w->ensureConnectPage(s);
        return s;
    }
    // Null as long as the session has no LogView yet.
    static LogView* logView(Session* s) { return qobject_cast<LogView*>(s->logView); }
    // The session's logs page with its toolbar, as showing it would build it.
    static QWidget* logsPage(ConnectDialog* w, Session* s)
    {
        w->ensureLogsToolbar(s);
        return s->logsPage;
    }
};

// One entry for writeCredentials(). A null identity or password leaves its key out of the file,
// which is how a test describes an entry that lacks one.
struct CredentialFixture
{
    QString address;
    QString identity;
    // Plain text here; writeCredentials() encodes it.
    QString password;
    QStringList robots;
};

// The simulator, a journal of what it did, and the files it shares with the
// window, all private to one test.
class SimulatorFixture
{
public:
    SimulatorFixture()
    {
        // The simulator is found the way the runner is: by bare name on PATH.
        const QByteArray path = qgetenv("PATH");
        const QByteArray tools = QFile::encodeName(QDir::toNativeSeparators(testenv::toolsDir()));
        // The check keeps PATH from growing with each fixture built in the same process. The
        // destructor leaves this change in place.
        if (!path.startsWith(tools))
            qputenv("PATH", tools + QDir::listSeparator().toLatin1() + path);
        qputenv("HALVIK_SIM_JOURNAL", QFile::encodeName(m_dir.filePath(QStringLiteral("journal.jsonl"))));
        // The data folder lies outside m_dir and outlives a fixture, so whatever an earlier test
        // left is cleared here. It is created again at once because QFile does not create missing
        // parent folders.
        QDir(halvik::paths::dataDir()).removeRecursively();
        QDir().mkpath(halvik::paths::dataDir());
    }

    ~SimulatorFixture()
    {
        // Runs before m_dir is destroyed, so later processes are not pointed at a folder that is
        // gone. Processes already running keep the environment they started with.
        qunsetenv("HALVIK_SIM_JOURNAL");
        qunsetenv("HALVIK_SIM_SCENARIO");
    }

    // Every runner and agent started from now on plays these steps.
    void setScenario(const QString& name, const QStringList& steps)
    {
        // Each name gets its own file, so a second scenario under another name leaves the first
        // one intact for processes already started. Reusing a name overwrites it.
        const QString file = m_dir.filePath(name + QStringLiteral(".scenario"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(steps.join(QLatin1Char('\n')).toUtf8() + '\n');
        // The file is flushed when out goes out of scope, so a process may be started only after
        // this function returns.
        qputenv("HALVIK_SIM_SCENARIO", QFile::encodeName(file));
    }

    void writeCredentials(const QList<CredentialFixture>& entries)
    {
        // Replaces the whole file. Values are written without YAML quoting, so addresses,
        // identities and ids must be valid as plain text there.
        QByteArray text = "credentials:\n";
        for (const CredentialFixture& entry : entries) {
            text += "  " + entry.address.toUtf8() + ":\n";
            if (!entry.identity.isNull())
                text += "    identity: " + entry.identity.toUtf8() + '\n';
            // The password is stored as base64 of its UTF-8 bytes: "pw" becomes "cHc=".
            if (!entry.password.isNull())
                text += "    password: " + entry.password.toUtf8().toBase64() + '\n';
            text += "    connected_at: 2024-07-01T10:00:00.000Z\n";
            text += "    robots:\n";
            for (const QString& id : entry.robots)
                text += "      - " + id.toUtf8() + '\n';
        }
        QFile out(halvik::paths::credentialsYaml());
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(text);
    }

    static QByteArray credentialsBytes()
    {
        // A missing file and an empty one both give an empty array.
        QFile in(halvik::paths::credentialsYaml());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    static QStringList rememberedRobots(const QString& address)
    {
        // Reads the file from disk, so wait for the window's saves before calling this.
        for (const CredentialEntry& entry : CredentialStore::readWorkspaces()) {
            if (entry.workspace == address)
                return entry.robots;
        }
        // A marker that keeps an unknown address apart from an entry that remembers no robots.
        return {QStringLiteral("<no entry>")};
    }

    QList<QJsonObject> journal() const
    {
        QList<QJsonObject> events;
        QFile in(m_dir.filePath(QStringLiteral("journal.jsonl")));
        // No journal yet means that nothing has been recorded, which is not an error. The file is
        // read anew on each call, so a test can poll.
        if (!in.open(QIODevice::ReadOnly))
            return events;
        for (const QByteArray& line : in.readAll().split('\n')) {
            // The last newline leaves an empty piece, skipped here. A line caught half-written
            // fails to parse and becomes an empty object, which matches no event kind.
            if (!line.trimmed().isEmpty())
                events.append(QJsonDocument::fromJson(line).object());
        }
        return events;
    }

    // Journal events of one kind ("start", "stdin", "exit") of one program.
    QList<QJsonObject> events(const QString& event, const QString& program) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& record : journal()) {
            if (record.value(QLatin1String("event")).toString() == event &&
                record.value(QLatin1String("program")).toString() == program)
                found.append(record);
        }
        return found;
    }

    static QStringList args(const QJsonObject& start)
    {
        // Expects a "start" record; one without arguments gives an empty list.
        QStringList list;
        for (const QJsonValue& value : start.value(QLatin1String("args")).toArray())
            list.append(value.toString());
        return list;
    }

    // Process ids of every simulator that was started.
    QList<qint64> startedPids() const
    {
        QList<qint64> pids;
        for (const QJsonObject& record : journal()) {
            // Processes that have since exited are included; alive() tells which still run.
            if (record.value(QLatin1String("event")).toString() == QLatin1String("start"))
                pids.append(record.value(QLatin1String("pid")).toInteger());
        }
        return pids;
    }

    static bool alive(qint64 pid) { return platform::processRunning(pid); }

    QString dir() const { return m_dir.path(); }

private:
    // Deletes the journal and the scenario files along with the folder when the fixture goes.
    QTemporaryDir m_dir;
};

// A runner that signs in and, when the handler picks a robot, connects it
// and keeps running. The agent plays it too and waits at the selection.
inline QStringList connectingRunner(const QString& password = QStringLiteral("secret77"))
{
    // The steps play in order, one per line once setScenario() has joined them. The two adjacent
    // literals of the selection step form a single string, so there are seven steps; a comma
    // between them would cut its JSON in two. The password must equal the one the test signs in
    // with.
    return {
        QStringLiteral(R"(emit {"status":"waiting_input","msg":"Password"})"),
        QStringLiteral("expect ") + password,
        QStringLiteral(R"(emit {"status":"logged_in","workspace":"Acme"})"),
        QStringLiteral(R"(emit {"status":"waiting_selection","items":[{"id":"r1","name":"Robot One"},)"
                       R"({"id":"r2","name":"Robot Two"},{"id":"r3","name":"Robot Three"}]})"),
        QStringLiteral("read"),
        QStringLiteral(
            R"(emit {"status":"connected","level":"info","msg":"robot connected","time":"10:00:00"})"),
        QStringLiteral("hang"),
    };
}
