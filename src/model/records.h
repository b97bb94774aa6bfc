#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QModelIndex>
#include <QString>
#include <QStringList>

class QAction;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTreeWidgetItem;
class QWidget;

class ProcHandler;
class QLoadingButton;
class TreeWidget;

struct Session;

// A robot as the runner lists it.
struct RobotInfo
{
    RobotInfo(QString id, QString name) : id(std::move(id)), name(std::move(name)) {}

    QString id;
    QString name;
};

// What was typed into the sign-in form for the last attempt. The password is
// held in memory only.
struct LoginInfo
{
    LoginInfo() = default;
    LoginInfo(QString workspace, QString identity, QString password)
        : workspace(std::move(workspace)), identity(std::move(identity)), password(std::move(password))
    {}

    QString workspace;
    QString identity;
    QString password;
};

// One account on a workspace server: a row of the workspace column.
struct Workspace
{
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    QString name = QStringLiteral("Workspace");
    QString currentRobotId;
    QWidget* rowWidget = nullptr;
    QLabel* badge = nullptr;
    // item 0: selection marker, item 1: workspace button; released by the window
    // (releaseWorkspaceRow), never by the record.
    QHBoxLayout* rowLayout = nullptr;
    TreeWidget* tree = nullptr;
    QTreeWidgetItem* currentItem = nullptr;
    QMap<QString, Session*> sessions; // by robot id; "" is the sign-in session
    QModelIndex headerIndex;
    QStringList robots; // ids kept connected, mirrored in the credentials file
    // The address of the credentials entry this workspace stands for: the one
    // it was loaded from, then the one it last signed in with. Empty until it
    // has one. The form's address may have been edited since.
    QString storedAddress;
    QMenu* menu = nullptr;
    QAction* signOutAction = nullptr;
    QAction* removeAction = nullptr;
    bool agentStarted = false;

    QString uuid() const { return m_uuid; }
    LoginInfo* loginInfo() const { return m_loginInfo; }
    // Takes ownership; the previous LoginInfo is released.
    void setLoginInfo(LoginInfo* info);

private:
    QString m_uuid;
    LoginInfo* m_loginInfo = nullptr;
};

// One pane of a workspace: the sign-in pane or the pane of one robot.
struct Session
{
    explicit Session(Workspace* workspace) : workspace(workspace) {}
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Workspace* const workspace;
    ProcHandler* runner = nullptr;
    ProcHandler* agent = nullptr;
    QWidget* currentPage = nullptr;
    QWidget* connectPage = nullptr;
    QLineEdit* workspaceEdit = nullptr;
    QLineEdit* usernameEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLoadingButton* signInButton = nullptr;
    // What the sign-in form holds while connectPage is not built yet; the
    // form takes these values when it is built.
    LoginInfo pendingForm;
    QWidget* logsPage = nullptr;
    QPlainTextEdit* logView = nullptr;
    QWidget* noRobotsPage = nullptr;
    QWidget* offlinePage = nullptr;
    bool doNotAttach = false;
    bool sendCrashDump = true;
    RobotInfo* robot = nullptr; // owned
    QModelIndex itemIndex;
    // A robot's own pane, as opposed to its workspace's sign-in pane.
    bool isRobot() const { return robot && !robot->id.isEmpty(); }
    bool connected = false;
    bool caseSensitive = false;
    bool wordMatch = false;
};

Q_DECLARE_METATYPE(Workspace*)
Q_DECLARE_METATYPE(Session*)
Q_DECLARE_METATYPE(RobotInfo*)
Q_DECLARE_METATYPE(QList<RobotInfo*>)

// Registers the record pointer types with the meta-type system under their own
// names, so queued connections and string-based connections find them.
void registerRecordMetaTypes();
