#pragma once

#include "model/records.h"
#include "runner/credentialstore.h"

#include <QDialog>
#include <QFont>
#include <QHash>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class ConnectForm;
class QBoxLayout;
class CredentialWriter;
class LogView;
class ProcHandler;
class QLineEdit;
class QTreeWidgetItem;
class TreeItem;
class WorkspaceListLoader;

namespace halvik::session {
class RobotLifecycle;
enum class RobotState;
} // namespace halvik::session

// Icon of a styled message or confirmation dialog. Any other value shows no
// icon.
enum class DialogIcon
{
    Error = 0,
    Info = 1,
    Warning = 2
};

// The tray program's main window: the workspace column, the robot tree of the
// shown workspace and the page of the shown session. It starts a robot runner
// for every sign-in and every connected robot and follows each runner through
// its ProcHandler.
//
// The class is large by nature and split by concern:
//   connectdialog.cpp  construction, frame, shown tree and page
//   connectform.cpp    the fixed widget tree (ConnectForm)
//   dialogs.cpp        styled message and confirmation dialogs
//   styleddialogform.cpp  the widget tree of a styled dialog
//   pages.cpp          a session and its four pages
//   pageforms.cpp      the widget trees of the pages and the logs toolbar
//   workspaces.cpp     workspace list, sign-in form, Sign Out, Remove
//   lifecycle.cpp      runner processes: sign-in, connect, disconnect, quit
//   loglines.cpp       log lines, unread counts, search, log folder
//   logview.cpp        the batched log view widget (LogView)
//   lockmode.cpp       lock markers and the restart question
//   credentials.cpp    the credentials file's writer and the sign-ins at start
//   accessibility.cpp  keyboard focus, screen-reader names and announcements
class ConnectDialog : public QDialog
{
    Q_OBJECT

public:
    // `tray` may be null; otherwise the window's minimizeToTray() is connected
    // to its minimizedToTray() slot.
    explicit ConnectDialog(QObject* tray);
    ~ConnectDialog() override;

    ConnectDialog(const ConnectDialog&) = delete;
    ConnectDialog& operator=(const ConnectDialog&) = delete;

    // Styled, non-blocking dialogs. A message closes on "OK" (or Escape); a
    // confirmation hands true for "Yes", false for "No" (or Escape) to
    // `answer` before it closes.
    void showMessageDialog(DialogIcon icon, QString title, QString text);
    void showConfirmDialog(DialogIcon icon, QString title, QString text, std::function<void(bool)> answer);

    // True while one of the window's styled dialogs is open.
    bool isDialogOpen() const { return dialogOpen; }

    // Whether the robot has a lock marker.
    static bool isLocked(const QString& robotId);

    // Says `text` through the screen reader (a notification); nothing shows.
    void announce(const QString& text);
    // Makes the runner and agent handlers (kind as ProcHandler's). Tests put
    // fakes in; an empty function restores real ones.
    using HandlerFactory = std::function<ProcHandler*(QObject* parent, int kind)>;
    static void setHandlerFactory(HandlerFactory factory);

    // The states of the robots and sign-ins shown here.
    halvik::session::RobotLifecycle* robotLifecycle() const { return lifecycle; }

Q_SIGNALS:
    void connected(QString workspace);
    void minimizeToTray();
    // Whenever one of the counts changes: robots connected, robots
    // reconnecting, workspaces whose attempts stopped on refused credentials.
    void robotSummaryChanged(int connected, int reconnecting, int signInStopped);
    // A notification for the user, decided and coalesced already and
    // translated; robotId empty: it is about the workspace's sign-in.
    void notificationRequested(QString text, QString workspaceUuid, QString robotId);

public Q_SLOTS:
    void exit();
    void doHide();
    // Shows the window on the robot's log page, or the workspace's sign-in
    // form when robotId is empty.
    void showSessionOf(QString workspaceUuid, QString robotId);
    // The platform's word on sleep and the network.
    void systemSuspending();
    void systemResumed();
    void networkOnlineChanged(bool online);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void handleConnect(Session* ws, QString robotId);
    Workspace* addConnect(int insertIndex = -1);
    void handleWSClicked(QString uuid);
    void receivedLog(Session* s, QString time, QString level, QString msg);
    void authFailed(Session* s);
    void robotSelected(Session* s, RobotInfo* robot);
    void robotsListed(Session* s, QList<RobotInfo*> robots);
    void robotSelectionChanged(Workspace* ws);
    void robotConnected(Session* s, RobotInfo* robot);
    void doOpenLogs(Session* s);
    void doClearLogs(Session* s);
    void doLockRobot(Session* s, bool locked);
    void doDisconnect(Session* s, bool exiting);
    void doConnectRobot(Session* s, QString id, QModelIndex index);
    void robotExited(Session* s, int exitCode, QProcess::ExitStatus exitStatus);

private:
    friend struct ConnectDialogProbe; // white-box access for the window's tests

    // Frame (connectdialog.cpp).
    void buildFrame();
    void showTree(QWidget* tree);
    void setShownPage(QWidget* page);
    // Takes a page (which may be null) off the screen if it is shown there and
    // deletes it on a later turn of the event loop.
    void disposePage(QWidget* page);
    void showPage(Workspace* ws, QWidget* page);
    QObject* anchor(const void* record);
    void dropAnchor(const void* record);
    // Applies again the style sheet rules that depend on the widget's
    // properties or text, which are matched only when it is polished.
    static void restyle(QWidget* widget);

    // Dialogs (dialogs.cpp).
    QDialog* showStyledDialog(DialogIcon icon, const QString& title, const QString& text,
                              std::function<void(bool)> answer, bool confirmation);
    // A message on behalf of source (a runner handler, say) about one kind of
    // event: while one such message is open, repeats are dropped, so a runner
    // that repeats itself a thousand times gets one window.
    void showMessageOnce(const QObject* source, const QString& kind, DialogIcon icon, const QString& title,
                         const QString& text);

    // Pages (pages.cpp).
    Session* createSession(Workspace* ws, RobotInfo* robot, QModelIndex itemIndex);
    QWidget* newPage();
    QWidget* buildConnectPage(Session* s);
    // The sign-in form is built when it is first shown or used: a start with
    // many stored workspaces builds only the one it shows.
    QWidget* ensureConnectPage(Session* s);
    LoginInfo formValues(const Session* s) const;
    void setFormValues(Session* s, const LoginInfo& values);
    // The other pages, built on first use likewise.
    QWidget* ensureLogsPage(Session* s);
    QWidget* ensureNoRobotsPage(Session* s);
    QWidget* ensureOfflinePage(Session* s);
    QWidget* buildLogsPage(Session* s);
    // The logs page's toolbar (robot name, search, Clear Logs), added when
    // the page is first shown.
    void ensureLogsToolbar(Session* s);
    QWidget* buildNoRobotsPage();
    QWidget* buildOfflinePage(Session* s);

    // Workspace list and sign-in (workspaces.cpp).
    // A workspace's row and sign-in session, neither shown nor with a tree.
    // Its row goes into `column` at insertIndex (-1: at the end of the rows).
    Workspace* createWorkspace(QBoxLayout* column, int insertIndex);
    // The layout that holds a workspace's row: the column itself, or a block
    // of rows in it (see WorkspaceListLoader).
    QBoxLayout* columnOf(Workspace* ws) const;
    // Adds the workspaces of the credentials file, read on the writer's
    // thread: at once, or a few each turn when the file is large.
    void startLoadingWorkspaces(bool autoStart);
    // Reads the credentials file and adds all its workspaces now.
    void loadWorkspaces(bool autoStart);
    // A stored workspace's row at the end of `column`, at listIndex in the
    // list's order (-1: last).
    Workspace* addStoredWorkspace(const CredentialEntry& entry, QBoxLayout* column, qsizetype listIndex,
                                  bool queueSignIn);
    // The column's height below the "Add Workspace" button, by the window's
    // height.
    int rowRoom() const;
    // Every stored workspace is added.
    void finishLoading(bool none, bool keepShown);
    // The busy state while the stored workspaces are read and added.
    void setLoading(bool on);
    void ensureTree(Workspace* ws);
    // Show a row's selection marker and its unread badge, made the first
    // time each is shown.
    static void showRowMarker(Workspace* ws);
    void showRowBadge(Workspace* ws);
    // Names the workspace's button for a screen reader by its workspace.
    void nameWorkspaceButton(Workspace* ws);
    void removeWorkspace(Workspace* ws, bool deleteCredentials);
    void validateSignIn(Session* s, QLineEdit* edit);
    void submitSignIn();
    // What a sign-in uses for the workspace field's text: a bare name with
    // the service's domain appended.
    static QString completedAddress(const QString& text);
    void completeWorkspaceAddress(Session* s);
    static constexpr int minimumPasswordLength = 7;
    void signOut(Workspace* ws);
    void confirmRemove(Workspace* ws);
    Session* shownSession(Workspace* ws) const;

    // Lifecycle (lifecycle.cpp).
    void connectAll(Workspace* ws);
    void disconnectAll(Workspace* ws);
    void resetSignInButton(Session* s);
    void signInRunnerLost(Session* s, bool failedToStart);
    // A robot's runner that could not start, or ended before the robot
    // connected.
    void robotRunnerLost(Session* s, bool failedToStart);
    // The lifecycle's side: rows, logs, attempts and stops.
    void setUpLifecycle();
    ProcHandler* makeHandler(int kind);
    void robotStateChanged(const QString& uuid, const QString& robotId, halvik::session::RobotState state);
    void startReconnect(const QString& uuid, const QString& robotId);
    void startRetriedSignIn(const QString& uuid);
    void showRowState(Workspace* ws, Session* s);
    // The runner's output held a line over the handler's cap.
    void runnerReplyTooLong(Session* s, ProcHandler* runner);
    void retireHandlers(Session* s, bool stop);
    void releaseSession(Session* s);
    void queueDisposal();
    void disposeRetiredSessions(Workspace* ws);
    QTreeWidgetItem* itemAt(Workspace* ws, const QModelIndex& index) const;
    // The row widget of a tree item, built if the tree has not needed it yet.
    TreeItem* rowAt(Workspace* ws, const QModelIndex& index);
    TreeItem* buildRow(Workspace* ws, QTreeWidgetItem* item);
    void setRowConnected(TreeItem* row, bool connected);
    // Gives a row (which may be null) back its offline actions: Connect only.
    void resetRowActions(TreeItem* row);
    void connectRow(Workspace* ws, const QString& id, TreeItem* row, const QModelIndex& index);

    // Log view (logview.cpp).
    void searchLog(Session* s, QLineEdit* field);
    void updateWorkspaceBadge(Workspace* ws);
    static LogView* logViewOf(Session* s);
    LogView* ensureLogView(Session* s);

    // Keyboard and assistive technology (accessibility.cpp).
    void setUpAccessibility();
    // Gives the keyboard to the shown page's first field, else the robot
    // tree, else "Add Workspace", unless a shown widget has it.
    void focusNaturalPlace();
    // The same, whatever has the keyboard now.
    void focusFirstPlace();
    // The robot tree, at its current robot row (or the first one).
    void focusTree(Workspace* ws);
    // After a sign-in of the shown workspace done from its form.
    void focusAfterSignIn(Workspace* ws);
    // The log view of the robot shown, once it is on screen.
    void focusShownLog(Workspace* ws);
    // The row's state as a screen reader reads it with the robot's name.
    void describeRow(TreeItem* row, bool connected);
    // What a screen reader is told, and where the keyboard goes, as a
    // sign-in ends or a robot connects or is lost.
    void reportSignIn(Workspace* ws);
    void reportSignInFailed();
    void reportRobot(Session* s, bool connected);
    // Says the log line a search just selected.
    void announceSearchHit(Session* s, const QString& text);
    QWidget* announcer = nullptr;

    // Lock mode (lockmode.cpp).
    static QString lockMarkerPath(const QString& robotId);

    // The credentials file and start-up sign-ins (credentials.cpp).
    void setUpCredentialWriter();
    // Before the program ends: waits for every change asked of `writer` to be
    // tried, saying so over `window` after a second.
    static void waitForCredentialSaves(CredentialWriter* writer, QWidget* window);
    void credentialSaveFailed(const QString& path, const QString& reason);
    // Signs in queued workspaces while fewer than maxConcurrentSignIns run.
    void startQueuedSignIns();

    ConnectForm* ui = nullptr;
    QFont regularFont;
    QFont semiBoldFont;
    Workspace* currentWorkspace = nullptr;
    QMap<QString, Workspace*> workspaces;
    QMap<QString, Workspace*> connectedWorkspaces;
    QStringList workspaceOrder;
    bool dialogOpen = false;

    QWidget* shownTree = nullptr;
    QWidget* shownPage = nullptr;
    QWidget* addWorkspaceButton = nullptr;

    // Adds the stored workspaces to the column.
    WorkspaceListLoader* listLoader = nullptr;
    QWidget* loadingPage = nullptr;

    // One plain QObject per live Workspace and Session, used as the context of
    // every connection whose slot uses that record: destroying the anchor cuts
    // them all at once, so no signal reaches a record after it is gone.
    QHash<const void*, QObject*> anchors;
    QObject anchorHolder;
    // Every robot's and every sign-in's state, and when each is tried again.
    halvik::session::RobotLifecycle* lifecycle = nullptr;
    // The next sign-in started is unattended (at logon, or its retry).
    bool unattendedSignIn = false;
    // The robots being connected are the remembered ones of such a sign-in.
    bool connectingRemembered = false;
    // The last error line of each session's runner: the runner's own words
    // for a refused sign-in.
    QHash<const Session*, QString> lastRunnerError;
    // Agent handlers that were started, to know whether replacing one stops
    // the workspace's agent.
    QSet<QObject*> startedAgents;
    // Sessions taken out of their workspace (disconnected robots), with their
    // handlers already cut off. Each is destroyed, with its pages, on a later
    // turn of the event loop once none of its pages is on screen.
    QSet<Session*> retiredSessions;
    bool disposalQueued = false;
    QList<QPointer<QDialog>> openDialogs;
    // The open message of each source and kind (showMessageOnce).
    QHash<QPair<const QObject*, QString>, QPointer<QDialog>> sourceMessages;
    // The context of the connections that keep sourceMessages: destroyed
    // before it, so that sources deleted with the window reach none.
    QObject sourceMessagesContext;

public:
    // A credentials file up to this size is read on the GUI thread as the
    // window is made (about two hundred workspaces: a few milliseconds).
    static inline qint64 immediateReadBytes = 64 * 1024;
    // The height of a workspace's row.
    static constexpr int workspaceRowHeight = 36;
    // Sign-ins started together at --auto-start; the others wait their turn.
    static constexpr int maxConcurrentSignIns = 8;

private:
    // Saves the window's changes to the credentials file off the GUI thread.
    CredentialWriter* credentialWriter = nullptr;
    // The open dialog about a failed save, so that failures in a row show one.
    QPointer<QDialog> saveFailureDialog;
    // Workspaces (by uuid) waiting to be signed in at --auto-start, in list order.
    QStringList queuedSignIns;
};
