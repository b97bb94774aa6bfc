// Runner processes of the window: signing a workspace in, turning the robot
// list into rows, connecting and disconnecting robots, following each
// runner's reports, and stopping everything on quit.
//
// Every runner signal is delivered with its Session bound in; the bindings use
// the session's anchor as context, so retiring a session cuts them before the
// record goes.

#include "app/globals.h"
#include "connect/connectdialog.h"
#include "connect/connectform.h"
#include "connect/textprompt.h"
#include "runner/commandline.h"
#include "runner/credentialstore.h"
#include "runner/credentialwriter.h"
#include "runner/prochandler.h"
#include "session/robotlifecycle.h"
#include "widgets/plaintext.h"
#include "widgets/qloadingbutton.h"
#include "widgets/treewidget.h"

#include <QAction>
#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QTreeWidgetItem>

using halvik::session::RobotLifecycle;
using halvik::session::RobotState;
using halvik::session::SignInState;

Q_LOGGING_CATEGORY(lcAttempts, "halvik.connect.lifecycle")

namespace {

ConnectDialog::HandlerFactory& handlerFactory()
{
    static ConnectDialog::HandlerFactory factory;
    return factory;
}

QString logTime()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

void ConnectDialog::setHandlerFactory(HandlerFactory factory)
{
    handlerFactory() = std::move(factory);
}

ProcHandler* ConnectDialog::makeHandler(int kind)
{
    const HandlerFactory& factory = handlerFactory();
    ProcHandler* handler = factory ? factory(this, kind) : new ProcHandler(this, kind);
    // A runner's question other than the password is asked in the window's dialog.
    installDialogPrompt(handler);
    return handler;
}

void ConnectDialog::setUpLifecycle()
{
    lifecycle = new RobotLifecycle(this);
    connect(lifecycle, &RobotLifecycle::robotStateChanged, this, &ConnectDialog::robotStateChanged);
    connect(lifecycle, &RobotLifecycle::startRobot, this, &ConnectDialog::startReconnect);
    connect(lifecycle, &RobotLifecycle::startSignIn, this, &ConnectDialog::startRetriedSignIn);
    connect(lifecycle, &RobotLifecycle::attemptLogged, this,
            [this](const QString& uuid, const QString& robotId, const QString& text) {
                Workspace* ws = workspaces.value(uuid);
                Session* s = ws ? ws->sessions.value(robotId) : nullptr;
                if (!s)
                    return;
                // A sign-in has no log page of its own.
                if (robotId.isEmpty())
                    qCInfo(lcAttempts).noquote() << ws->name << "-" << text;
                if (s->isRobot()) {
                    receivedLog(s, logTime(), QStringLiteral("warn"), text);
                    showRowState(ws, s);
                }
            });
    // Only the user's Disconnect gets here: the robot is not connected at the
    // next start. The file changes only for a robot that was connected (its
    // runner remembered it); one that never connected leaves the list in
    // memory only, so that a later write does not bring it back either.
    connect(lifecycle, &RobotLifecycle::robotForgotten, this,
            [this](const QString& uuid, const QString& robotId, bool wasConnected) {
                Workspace* ws = workspaces.value(uuid);
                if (!ws)
                    return;
                ws->robots.removeAll(robotId);
                Session* s = ws->sessions.value(robotId);
                if (wasConnected && s)
                    credentialWriter->forgetRobot(formValues(s).workspace, robotId);
            });
    connect(lifecycle, &RobotLifecycle::summaryChanged, this, &ConnectDialog::robotSummaryChanged);
    connect(lifecycle, &RobotLifecycle::notificationRequested, this, &ConnectDialog::notificationRequested);
}

void ConnectDialog::showRowState(Workspace* ws, Session* s)
{
    TreeItem* row = rowAt(ws, s->itemIndex);
    if (!row)
        return;
    const QString uuid = ws->uuid();
    const QString id = s->robot->id;
    const RobotState state = lifecycle->robotState(uuid, id);
    if (state != RobotState::Reconnecting) {
        row->setReconnecting(false);
        describeRow(row, row->nameLabel->property("connected").toBool());
        return;
    }
    const qint64 next = lifecycle->nextAttemptAt(uuid, id);
    QString tip;
    if (next < 0) {
        tip = tr("Reconnecting");
    } else {
        const QDateTime at = QDateTime::currentDateTime().addMSecs(next - lifecycle->clockNow());
        tip = tr("Reconnecting; next attempt at %1").arg(QLocale().toString(at.time(), QLocale::LongFormat));
    }
    row->setReconnecting(true, tip);
    row->setStateText(tr("reconnecting"));
}

void ConnectDialog::robotStateChanged(const QString& uuid, const QString& robotId, RobotState state)
{
    Workspace* ws = workspaces.value(uuid);
    Session* s = ws ? ws->sessions.value(robotId) : nullptr;
    if (!s || !s->isRobot())
        return;
    // What the row's actions and Sign Out ask: a reconnecting robot counts
    // as connected.
    s->connected = state == RobotState::Connected || state == RobotState::Reconnecting;
    showRowState(ws, s);
    if (state == RobotState::Stopped) {
        // The workspace refused the credentials: the robot goes offline and
        // stays remembered for the next sign-in.
        TreeItem* row = rowAt(ws, s->itemIndex);
        doDisconnect(s, true);
        resetRowActions(row);
    }
}

void ConnectDialog::startReconnect(const QString& uuid, const QString& robotId)
{
    Workspace* ws = workspaces.value(uuid);
    Session* s = ws ? ws->sessions.value(robotId) : nullptr;
    if (!s || !s->isRobot()) {
        lifecycle->released(uuid, robotId);
        return;
    }
    if (LoginInfo* info = ws->loginInfo())
        setFormValues(s, *info);
    handleConnect(s, robotId);
    if (!s->runner) {
        lifecycle->runnerEnded(uuid, robotId, -1, false);
        return;
    }
    s->runner->setRobotId(robotId);
    if (s->agent)
        s->agent->setRobotId(robotId);
}

void ConnectDialog::startRetriedSignIn(const QString& uuid)
{
    Workspace* ws = workspaces.value(uuid);
    Session* s = ws ? ws->sessions.value(QString()) : nullptr;
    if (!s) {
        lifecycle->forgetWorkspace(uuid);
        return;
    }
    unattendedSignIn = true;
    handleConnect(s, QString());
    unattendedSignIn = false;
}

void ConnectDialog::showSessionOf(QString workspaceUuid, QString robotId)
{
    show();
    raise();
    activateWindow();
    Workspace* ws = workspaces.value(workspaceUuid);
    if (!ws)
        return;
    handleWSClicked(workspaceUuid);
    Session* s = ws->sessions.value(robotId);
    if (!s)
        s = ws->sessions.value(QString());
    if (!s)
        return;
    if (s->isRobot()) {
        if (s->itemIndex.isValid() && ws->tree)
            ws->tree->selectionModel()->select(s->itemIndex, QItemSelectionModel::ClearAndSelect);
        ws->currentRobotId = s->robot->id;
        s->currentPage = ensureLogsPage(s);
        showPage(ws, s->currentPage);
    } else if (!ws->signOutAction->isEnabled()) {
        // Signed out: the form, to sign in again.
        showPage(ws, ensureConnectPage(s));
    }
}

void ConnectDialog::systemSuspending()
{
    lifecycle->systemSuspending();
}

void ConnectDialog::systemResumed()
{
    lifecycle->systemResumed();
}

void ConnectDialog::networkOnlineChanged(bool online)
{
    lifecycle->networkOnlineChanged(online);
}

void ConnectDialog::handleConnect(Session* ws, QString robotId)
{
    Session* s = ws;
    Workspace* workspace = s->workspace;
    // The sign-in runner's lines count on the tree's placeholder row.
    ensureTree(workspace);
    // A robot's session never shows a sign-in form: its values are enough,
    // and a form for every connected robot would cost a page of widgets each.
    if (!s->isRobot())
        ensureConnectPage(s);
    const LoginInfo values = formValues(s);

    Workspace* holder = connectedWorkspaces.value(values.workspace);
    if (holder && holder != workspace) {
        showMessageDialog(DialogIcon::Error, tr("Already connected"),
                          tr("This workspace is already connected."));
        return;
    }

    if (s->signInButton) {
        s->signInButton->setEnabled(false);
        s->signInButton->setText(QString());
        s->signInButton->start();
    }

    // A session signed in again drops its previous runner and agent first, so
    // none is left running unseen or reporting into this session twice.
    if (s->agent && startedAgents.contains(s->agent))
        workspace->agentStarted = false;
    retireHandlers(s, true);

    ProcHandler* runner = makeHandler(2);
    ProcHandler* agent = makeHandler(1);
    s->runner = runner;
    s->agent = agent;
    if (!robotId.isEmpty()) {
        runner->setRobotId(robotId);
        agent->setRobotId(robotId);
    }

    QObject* context = anchor(s);
    connect(runner, &ProcHandler::receivedLog, context, [this, s](QString time, QString level, QString msg) {
        if (level == QLatin1String("error"))
            lastRunnerError.insert(s, msg);
        receivedLog(s, time, level, msg);
    });
    connect(runner, &ProcHandler::robotSelected, context,
            [this, s](RobotInfo* robot) { robotSelected(s, robot); });
    connect(runner, &ProcHandler::robotsListed, context,
            [this, s](QList<RobotInfo*> robots) { robotsListed(s, robots); });
    connect(runner, &ProcHandler::loggedIn, context, [s](QString wsName) { s->workspace->name = wsName; });
    connect(runner, &ProcHandler::robotConnected, context,
            [this, s](RobotInfo* robot) { robotConnected(s, robot); });
    connect(runner, &ProcHandler::authFailed, context, [this, s] { authFailed(s); });
    connect(runner, &ProcHandler::lineDropped, context, [this, s, runner] { runnerReplyTooLong(s, runner); });
    connect(runner, &ProcHandler::onExit, context, [this, s](int exitCode, QProcess::ExitStatus exitStatus) {
        robotExited(s, exitCode, exitStatus);
    });
    // A failed start emits none of the handler's signals; the process says it.
    // Queued: on Windows the process says it inside start(), at the end of
    // this function, where letting the session go would pull it from under
    // the callers; elsewhere it comes from the event loop anyway.
    connect(
        runner->process(), &QProcess::errorOccurred, context,
        [this, s](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            if (!s->isRobot()) {
                if (lifecycle->signInState(s->workspace->uuid()) == SignInState::SigningIn)
                    signInRunnerLost(s, true);
            } else if (lifecycle->retriesOnEnd(s->workspace->uuid(), s->robot->id)) {
                robotExited(s, -1, QProcess::NormalExit);
            } else {
                robotRunnerLost(s, true);
            }
        },
        Qt::QueuedConnection);
    for (ProcHandler* handler : {runner, agent}) {
        connect(handler, &ProcHandler::alreadyConnected, context, [this, handler, s] {
            // A reconnect attempt meets the server still holding the robot's
            // last connection: the log says it, and the next attempt follows.
            // Nobody is there to answer a dialog for every attempt.
            if (s->isRobot() &&
                lifecycle->robotState(s->workspace->uuid(), s->robot->id) == RobotState::Reconnecting)
                return;
            showMessageOnce(
                handler, QStringLiteral("already_connected"), DialogIcon::Warning, tr("Robot Connection"),
                tr("The robot you're attempting to connect is already connected. Please disconnect "
                   "it first, or use the Admin Console's 'Robots' screen to remotely force a "
                   "disconnection before trying again."));
        });
    }

    const QString address = values.workspace;
    const QString identity = values.identity;
    const QString password = values.password;
    workspace->setLoginInfo(new LoginInfo(address, identity, password));
    runner->setPassword(password);
    agent->setPassword(password);

    lastRunnerError.remove(s);
    if (robotId.isEmpty())
        lifecycle->signInStarted(workspace->uuid(), workspace->name, unattendedSignIn);
    else
        lifecycle->connectRequested(workspace->uuid(), robotId, s->robot ? s->robot->name : QString(),
                                    connectingRemembered);
    runner->start(runnerProgram(), runnerArguments(identity, address, isLocked(s->robot->id), s->doNotAttach,
                                                   s->sendCrashDump));
}

void ConnectDialog::robotsListed(Session* s, QList<RobotInfo*> robots)
{
    Workspace* ws = s->workspace;
    // A robot's runner lists the robots when the account no longer offers its
    // robot. The workspace's rows and remembered robots are the sign-in's
    // business: this robot is let go, and nothing else changes.
    if (s->isRobot()) {
        qDeleteAll(robots);
        TreeItem* row = rowAt(ws, s->itemIndex);
        doDisconnect(s, false);
        resetRowActions(row);
        return;
    }
    ensureTree(ws);
    lifecycle->signInListed(ws->uuid());
    resetSignInButton(s);

    s->currentPage = ensureNoRobotsPage(s);
    ws->signOutAction->setEnabled(true);
    ws->removeAction->setEnabled(false);
    connectedWorkspaces.insert(formValues(s).workspace, ws);
    // The runner keeps the credentials under the address it signed in with.
    ws->storedAddress = formValues(s).workspace;

    if (QLayoutItem* item = ws->rowLayout->itemAt(1); item && item->widget()) {
        auto* button = qobject_cast<QPushButton*>(item->widget());
        if (button) {
            halvik::widgets::showInitials(button, ws->name);
        }
    }
    if (ws == currentWorkspace) {
        ui->tabBarWidget->setVisible(true);
        ui->btn_workspace_name->setText(halvik::widgets::literalMnemonic(ws->name));
        showPage(ws, s->currentPage);
    }

    QTreeWidgetItem* header = itemAt(ws, ws->headerIndex);
    if (QWidget* headerRow = ws->tree->itemWidget(header, 0))
        headerRow->setEnabled(true);

    // By id, a later robot with the same id winning. An empty id would take
    // the sign-in session's key, so such an entry is not a robot row.
    QHash<QString, RobotInfo*> listed;
    QStringList order;
    for (RobotInfo* robot : std::as_const(robots)) {
        if (!robot || robot->id.isEmpty())
            continue;
        if (!listed.contains(robot->id))
            order.append(robot->id);
        listed.insert(robot->id, robot);
    }

    // Rows that are listed again stay as they are; the others are hidden (the
    // placeholder, which has no id, at the first listing) and stay hidden.
    QSet<QString> present;
    for (int i = 0; i < header->childCount(); ++i) {
        QTreeWidgetItem* child = header->child(i);
        const QString id = child->data(0, Qt::UserRole).toString();
        if (!id.isEmpty() && listed.contains(id))
            present.insert(id);
        else
            child->setHidden(true);
    }

    // The new items go into the tree in one insertion. Their row widgets are
    // built when the tree first shows them (rowWidgetNeeded) or when a row is
    // needed here: a widget per robot up front costs a long list seconds.
    QList<QTreeWidgetItem*> newItems;
    QHash<QString, int> newPositions;
    const int first = header->childCount();
    for (const QString& id : std::as_const(order)) {
        if (present.contains(id))
            continue;
        auto* item = new QTreeWidgetItem(0);
        item->setData(0, Qt::UserRole, id);
        // The row widget is not part of the accessibility tree; its cell
        // carries the name, and the row is built from it.
        item->setData(0, Qt::AccessibleTextRole, listed.value(id)->name);
        newPositions.insert(id, int(first + newItems.size()));
        newItems.append(item);
    }
    if (!newItems.isEmpty())
        header->addChildren(newItems);
    ws->tree->expandAll();

    // Remembered robots connect again, in the remembered order; connecting
    // puts each id back into the list.
    const QStringList remembered = ws->robots;
    ws->robots.clear();
    // After a sign-in at logon nobody watches them connect: a runner that
    // ends before "connected" is tried again.
    connectingRemembered = lifecycle->signInUnattended(ws->uuid());
    for (const QString& id : remembered) {
        const auto position = newPositions.constFind(id);
        if (position == newPositions.cend())
            continue;
        if (TreeItem* row = rowAt(ws, ws->tree->model()->index(*position, 0, ws->headerIndex)))
            row->actConnect->activate(QAction::Trigger);
    }
    connectingRemembered = false;

    if (s->runner)
        s->runner->stop();

    // One agent per signed-in workspace.
    if (LoginInfo* info = ws->loginInfo(); info && s->agent) {
        s->agent->setPassword(info->password);
        if (!ws->agentStarted) {
            ws->agentStarted = true;
            startedAgents.insert(s->agent);
            s->agent->start(agentProgram(), agentArguments(info->identity, info->workspace));
        }
    }
    reportSignIn(ws);

    qDeleteAll(robots);
}

TreeItem* ConnectDialog::buildRow(Workspace* ws, QTreeWidgetItem* item)
{
    if (auto* row = qobject_cast<TreeItem*>(ws->tree->itemWidget(item, 0)))
        return row;
    // Only robot items get rows here; the header and the placeholder have
    // theirs from the start.
    const QString id = item->data(0, Qt::UserRole).toString();
    if (id.isEmpty() || item->parent() != itemAt(ws, ws->headerIndex))
        return nullptr;
    auto* row = new TreeItem(item->data(0, Qt::AccessibleTextRole).toString());
    setRowConnected(row, false);
    if (isLocked(id)) {
        // Before the row's signals are connected: only the row's state changes.
        row->actLock->activate(QAction::Trigger);
        row->setLockVisible(true);
    }
    connectRow(ws, id, row, ws->tree->indexOfItem(item));
    ws->tree->setItemWidget(item, 0, row);
    return row;
}

void ConnectDialog::connectRow(Workspace* ws, const QString& id, TreeItem* row, const QModelIndex& index)
{
    QObject* context = anchor(ws);

    // Sessions are looked up when the row acts, never created by the lookup.
    connect(row, &TreeItem::connectAction, context, [this, ws, id, index] {
        if (Session* signIn = ws->sessions.value(QString()))
            doConnectRobot(signIn, id, index);
    });
    connect(row, &TreeItem::disconnectAction, context, [this, ws, id] {
        if (Session* s = ws->sessions.value(id))
            doDisconnect(s, false);
    });
    connect(row, &TreeItem::logsAction, context, [this, ws, id] {
        if (Session* s = ws->sessions.value(id))
            doOpenLogs(s);
    });
    connect(row, &TreeItem::clearAction, context, [this, ws, id] {
        if (Session* s = ws->sessions.value(id))
            doClearLogs(s);
    });
    connect(row, &TreeItem::lockAction, context,
            [this, ws, id](bool locked) { doLockRobot(ws->sessions.value(id), locked); });
}

void ConnectDialog::robotSelectionChanged(Workspace* ws)
{
    QItemSelectionModel* selection = ws->tree->selectionModel();
    auto reselect = [&] {
        if (!ws->currentItem)
            return;
        QTreeWidgetItem* parent = ws->currentItem->parent();
        const QModelIndex index =
            parent ? ws->tree->model()->index(parent->indexOfChild(ws->currentItem), 0, ws->headerIndex)
                   : ws->tree->model()->index(ws->tree->indexOfTopLevelItem(ws->currentItem), 0);
        selection->select(index, QItemSelectionModel::ClearAndSelect);
    };

    const QList<QTreeWidgetItem*> selected = ws->tree->selectedItems();
    if (selected.isEmpty()) {
        reselect();
        return;
    }
    QTreeWidgetItem* item = selected.first();
    if (!(item->flags() & Qt::ItemIsSelectable)) {
        reselect();
        return;
    }

    ws->currentItem = item;
    const QString id = item->data(0, Qt::UserRole).toString();
    if (id.isEmpty())
        return;
    TreeItem* row = buildRow(ws, item);
    if (!row)
        return;
    const QString name = row->nameLabel->text();

    ws->currentRobotId = id;
    Session* s = ws->sessions.value(id);
    if (!s) {
        QTreeWidgetItem* parent = item->parent();
        const QModelIndex index = ws->tree->model()->index(parent->indexOfChild(item), 0, ws->headerIndex);
        s = createSession(ws, new RobotInfo(id, name), index);
        s->currentPage = ensureOfflinePage(s);
    }
    row->clearUnread();
    showPage(ws, s->currentPage);
}

void ConnectDialog::doConnectRobot(Session* s, QString id, QModelIndex index)
{
    Workspace* ws = s->workspace;
    QTreeWidgetItem* item = itemAt(ws, index);
    if (!item)
        return;
    ws->currentItem = item;
    // Selecting runs robotSelectionChanged, which builds the robot's session.
    ws->tree->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    ws->currentRobotId = id;

    Session* session = ws->sessions.value(id);
    if (!session) {
        TreeItem* row = rowAt(ws, index);
        session = createSession(ws, new RobotInfo(id, row ? row->nameLabel->text() : QString()), index);
    }
    if (LoginInfo* info = ws->loginInfo())
        setFormValues(session, *info);
    if (!session->connected) {
        ProcHandler* before = session->runner;
        handleConnect(session, id);
        if (session->runner == before) {
            // Refused (the workspace is connected elsewhere): nothing starts.
            TreeItem* row = rowAt(ws, index);
            doDisconnect(session, true);
            resetRowActions(row);
            return;
        }
        if (session->runner)
            session->runner->setRobotId(id);
        if (session->agent)
            session->agent->setRobotId(id);
        // Once per id: a duplicate would outlive the robot's disconnect and
        // bring it back at the next start.
        if (!ws->robots.contains(id))
            ws->robots.append(id);
    }
    session->currentPage = ensureLogsPage(session);
    showPage(ws, session->currentPage);
}

void ConnectDialog::robotSelected(Session* s, RobotInfo* robot)
{
    Workspace* ws = s->workspace;
    ws->setLoginInfo(new LoginInfo(formValues(s)));
    if (!robot) {
        resetSignInButton(s);
        return;
    }
    if (ws == currentWorkspace)
        ui->btn_workspace_name->setText(halvik::widgets::literalMnemonic(ws->name));

    if (QTreeWidgetItem* header = itemAt(ws, ws->headerIndex)) {
        for (int i = 0; i < header->childCount(); ++i) {
            QTreeWidgetItem* child = header->child(i);
            if (child->data(0, Qt::UserRole).toString() != robot->id)
                continue;
            ws->tree->selectionModel()->select(ws->tree->model()->index(i, 0, ws->headerIndex),
                                               QItemSelectionModel::ClearAndSelect);
            child->setForeground(0, QBrush(QColor(82, 176, 92)));
            break;
        }
    }
    delete robot;
}

void ConnectDialog::robotConnected(Session* s, RobotInfo* robot)
{
    Q_UNUSED(robot)
    // Only a robot's own runner connects; the sign-in session has no robot.
    if (!s->isRobot())
        return;
    Workspace* ws = s->workspace;
    TreeItem* row = rowAt(ws, s->itemIndex);
    if (row)
        setRowConnected(row, true);
    lifecycle->runnerConnected(ws->uuid(), s->robot->id);
    s->connected = true;
    if (row)
        row->setLockVisible(isLocked(s->robot->id));
    reportRobot(s, true);
    Q_EMIT connected(ws->name);
}

void ConnectDialog::authFailed(Session* s)
{
    Workspace* ws = s->workspace;
    const QString uuid = ws->uuid();
    // The runner has one word for every refused sign-in, a wrong password
    // as much as a server it could not reach: its own message says which.
    const QString message = lastRunnerError.value(s);
    const bool reconnecting = s->isRobot() && lifecycle->retriesOnEnd(uuid, s->robot->id);
    if (s->isRobot() && !reconnecting)
        lifecycle->released(uuid, s->robot->id);
    else
        lifecycle->credentialFailure(uuid, ws->name, message);
    resetSignInButton(s);
    // Waiting for the network to try once more: nothing to tell yet.
    if (reconnecting || lifecycle->signInState(uuid) == SignInState::Retrying)
        return;
    reportSignInFailed();
    if (!dialogOpen) {
        QString text = tr("Please check your credentials and try again.");
        if (!message.isEmpty())
            text += QStringLiteral("\n\n") + message;
        showMessageDialog(DialogIcon::Error, tr("Connection failed"), text);
    }
}

void ConnectDialog::signInRunnerLost(Session* s, bool failedToStart)
{
    resetSignInButton(s);
    // An unattended sign-in (at logon) is tried again: the network may not
    // be up yet.
    if (lifecycle->signInEnded(s->workspace->uuid()))
        return;
    reportSignInFailed();
    if (dialogOpen)
        return;
    showMessageDialog(DialogIcon::Error, tr("Connection failed"),
                      failedToStart
                          ? tr("The robot runner could not be started. Please check that it is installed.")
                          : tr("The robot runner stopped before the sign-in completed."));
}

void ConnectDialog::robotRunnerLost(Session* s, bool failedToStart)
{
    // The row goes back to offline so that the robot can be connected again.
    // The robot stays remembered only if the credentials file remembers it:
    // one that never connected does not come back at the next start, one that
    // did is still tried then.
    Workspace* ws = s->workspace;
    const QString id = s->robot->id;
    const QString address = formValues(s).workspace;
    bool stored = false;
    for (const CredentialEntry& entry : CredentialStore::glance()) {
        if (entry.workspace == address && entry.robots.contains(id))
            stored = true;
    }
    if (!stored)
        ws->robots.removeAll(id);
    TreeItem* row = rowAt(ws, s->itemIndex);
    // As at exit: the remembered list is left as it now is.
    doDisconnect(s, true);
    resetRowActions(row);
    if (failedToStart && !dialogOpen)
        showMessageDialog(DialogIcon::Error, tr("Connection failed"),
                          tr("The robot runner could not be started. Please check that it is installed."));
}

void ConnectDialog::runnerReplyTooLong(Session* s, ProcHandler* runner)
{
    // Once a robot is connected its runner only logs, and a line too long
    // for the log is dropped with a note there. Before that the line was most
    // likely the robot list, which then never comes.
    const bool signIn =
        !s->isRobot() && lifecycle->signInState(s->workspace->uuid()) == SignInState::SigningIn;
    if (!signIn && (s->connected || !s->isRobot()))
        return;
    if (signIn) {
        lifecycle->signInAbandoned(s->workspace->uuid());
        runner->stop();
        resetSignInButton(s);
    } else {
        robotRunnerLost(s, false);
    }
    showMessageOnce(runner, QStringLiteral("line_too_long"), DialogIcon::Error, tr("Connection failed"),
                    tr("The robot runner sent a reply too long to read (over %1), such as a list of too "
                       "many robots. The sign-in was stopped.")
                        .arg(QLocale().formattedDataSize(ProcHandler::maxLineBytes, 0)));
}

void ConnectDialog::robotExited(Session* s, int exitCode, QProcess::ExitStatus exitStatus)
{
    if (!s)
        return;
    const QString uuid = s->workspace->uuid();
    if (!s->isRobot()) {
        // A sign-in runner that ends before it listed robots or was refused.
        if (lifecycle->signInState(uuid) == SignInState::SigningIn)
            signInRunnerLost(s, false);
        return;
    }
    if (!lifecycle->retriesOnEnd(uuid, s->robot->id)) {
        robotRunnerLost(s, false);
        return;
    }
    // A connected robot whose runner ends by itself (a crash, a lost
    // connection) is not the user's disconnect: the robot stays remembered,
    // its session and page stay, and it is started again after a wait.
    // The ended handler goes; the next attempt brings a new one.
    reportRobot(s, false);
    retireHandlers(s, false);
    lifecycle->runnerEnded(uuid, s->robot->id, exitCode, exitStatus == QProcess::CrashExit);
}

void ConnectDialog::doDisconnect(Session* s, bool exiting)
{
    Workspace* ws = s->workspace;
    // The user's own Disconnect lets the robot go from the remembered ones
    // (robotForgotten); quitting, and the window's own letting go, keep them.
    if (s->isRobot()) {
        if (exiting)
            lifecycle->released(ws->uuid(), s->robot->id);
        else
            lifecycle->userDisconnected(ws->uuid(), s->robot->id);
    }
    s->connected = false;
    if (s->runner)
        s->runner->stop();

    if (QTreeWidgetItem* item = itemAt(ws, s->itemIndex))
        item->setForeground(0, QBrush(QColor(255, 0, 0)));

    // The sign-in session stays: it is the workspace's own pane. A robot's
    // session leaves the map, so choosing the robot again builds a new one.
    const bool robotSession = s->isRobot();
    if (robotSession && ws->sessions.value(s->robot->id) == s)
        ws->sessions.remove(s->robot->id);

    if (TreeItem* row = rowAt(ws, s->itemIndex)) {
        setRowConnected(row, false);
        row->setLockVisible(isLocked(s->robot->id));
    }

    const QList<Session*> remaining = ws->sessions.values();
    if (remaining.size() == 1) {
        // No robot is chosen any more, so that choosing this one again
        // builds its session.
        if (robotSession && ws->tree && ws->currentItem == itemAt(ws, s->itemIndex)) {
            ws->currentItem = nullptr;
            ws->tree->selectionModel()->clearSelection();
        }
        if (ws == currentWorkspace)
            showPage(ws, ensureNoRobotsPage(remaining.first()));
    } else if (remaining.size() >= 2) {
        const QModelIndex first = remaining.first()->itemIndex;
        if (first.isValid())
            ws->tree->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect);
    }

    if (robotSession)
        releaseSession(s);
}

void ConnectDialog::connectAll(Workspace* ws)
{
    QTreeWidgetItem* header = itemAt(ws, ws->headerIndex);
    if (!header)
        return;
    // Rows hidden by a later listing are robots the account no longer offers.
    for (int i = 0; i < header->childCount(); ++i) {
        if (!header->child(i)->isHidden())
            ws->tree->selectionModel()->select(ws->tree->model()->index(i, 0, ws->headerIndex),
                                               QItemSelectionModel::ClearAndSelect);
    }
    for (int i = 0; i < header->childCount(); ++i) {
        if (header->child(i)->isHidden())
            continue;
        TreeItem* row = buildRow(ws, header->child(i));
        if (row && row->actConnect->isEnabled())
            row->actConnect->activate(QAction::Trigger);
    }
}

void ConnectDialog::disconnectAll(Workspace* ws)
{
    QTreeWidgetItem* header = itemAt(ws, ws->headerIndex);
    if (!header)
        return;
    // A robot without a row widget has never been connected.
    for (int i = 0; i < header->childCount(); ++i) {
        auto* row = qobject_cast<TreeItem*>(ws->tree->itemWidget(header->child(i), 0));
        if (row && row->actDisconnect->isEnabled())
            row->actDisconnect->activate(QAction::Trigger);
    }
}

void ConnectDialog::exit()
{
    // Every agent and runner ends before the event loop does; the credentials
    // file keeps the robots to reconnect next time. No runner's prompt is
    // asked any more, however many are still buffered.
    ProcHandler::closePrompts();
    lifecycle->quit();
    const QList<Workspace*> all = workspaces.values();
    for (Workspace* ws : all) {
        const QList<Session*> sessions = ws->sessions.values();
        for (Session* s : sessions) {
            if (s->agent)
                s->agent->stop();
            doDisconnect(s, true);
        }
    }
    // Settings written just now would otherwise wait for a turn of the event
    // loop that no longer comes.
    halvik::appSettings().sync();
    // exit(), not quit(): quit() asks every window to close first and is
    // refused while a dialog will not close; exit() ends the main loop and
    // every loop nested in it (an open prompt or modal dialog) at once.
    QCoreApplication::exit(0);
}

void ConnectDialog::doHide()
{
    Q_EMIT minimizeToTray();
    close();
}

void ConnectDialog::resetSignInButton(Session* s)
{
    // A form never built never started its animation.
    if (!s->signInButton)
        return;
    s->signInButton->stop();
    s->signInButton->setText(tr("Sign In"));
    s->signInButton->setEnabled(true);
}

void ConnectDialog::retireHandlers(Session* s, bool stop)
{
    QObject* context = anchors.value(s);
    for (ProcHandler* handler : {s->runner, s->agent}) {
        if (!handler)
            continue;
        if (context) {
            QObject::disconnect(handler, nullptr, context, nullptr);
            if (handler->process())
                QObject::disconnect(handler->process(), nullptr, context, nullptr);
        }
        if (stop)
            handler->stop();
        startedAgents.remove(handler);
        // Nothing listens any more; the handler goes once its child is gone.
        if (handler->processId() == 0)
            handler->deleteLater();
        else
            connect(handler, &ProcHandler::onExit, handler, &QObject::deleteLater);
    }
    s->runner = nullptr;
    s->agent = nullptr;
}

void ConnectDialog::releaseSession(Session* s)
{
    retireHandlers(s, false);
    lastRunnerError.remove(s);
    retiredSessions.insert(s);
    queueDisposal();
}

void ConnectDialog::queueDisposal()
{
    if (disposalQueued || retiredSessions.isEmpty())
        return;
    disposalQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            disposalQueued = false;
            disposeRetiredSessions(nullptr);
        },
        Qt::QueuedConnection);
}

void ConnectDialog::disposeRetiredSessions(Workspace* ws)
{
    const QList<Session*> retired = retiredSessions.values();
    for (Session* s : retired) {
        if (ws && s->workspace != ws)
            continue;
        const QList<QWidget*> pages{s->connectPage, s->logsPage, s->noRobotsPage, s->offlinePage};
        // A page still on screen keeps its session until another page is shown.
        if (!ws && pages.contains(shownPage))
            continue;
        retiredSessions.remove(s);
        dropAnchor(s);
        for (QWidget* page : pages)
            disposePage(page);
        delete s;
    }
}

QTreeWidgetItem* ConnectDialog::itemAt(Workspace* ws, const QModelIndex& index) const
{
    if (!ws || !ws->tree || !index.isValid() || index.model() != ws->tree->model())
        return nullptr;
    const QModelIndex parent = index.parent();
    if (!parent.isValid())
        return ws->tree->topLevelItem(index.row());
    QTreeWidgetItem* parentItem = ws->tree->topLevelItem(parent.row());
    return parentItem ? parentItem->child(index.row()) : nullptr;
}

TreeItem* ConnectDialog::rowAt(Workspace* ws, const QModelIndex& index)
{
    QTreeWidgetItem* item = itemAt(ws, index);
    return item ? buildRow(ws, item) : nullptr;
}

void ConnectDialog::resetRowActions(TreeItem* row)
{
    if (!row)
        return;
    // On a later turn: the row's own Connect may still be running, and it sets
    // its actions once the connection has been asked for.
    QTimer::singleShot(0, row, [row] {
        row->actConnect->setEnabled(true);
        row->actClear->setEnabled(false);
        row->actDisconnect->setEnabled(false);
    });
}

void ConnectDialog::setRowConnected(TreeItem* row, bool connected)
{
    row->nameLabel->setProperty("connected", connected);
    restyle(row->nameLabel);
    describeRow(row, connected);
}
