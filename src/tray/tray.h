#pragma once

#include <QDialog>
#include <QSystemTrayIcon>

#include <memory>

class ConnectDialog;
class ModalTrayMenu;
class QAction;
class QComboBox;
class QMenu;
class StatusDialog;

namespace platform {
class TerminationWatcher;
}

// The program's top object: the icon in the system tray with its menu, the
// connect window and the status window, and start at logon. The dialog itself
// is never shown.
class Tray : public QDialog
{
    Q_OBJECT
public:
    explicit Tray(QWidget* parent = nullptr);
    ~Tray() override;

public Q_SLOTS:
    void setIcon(int index);
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void showMessage(const QString& title, const QString& Content);
    void quit();
    void getLogs();
    void open() override;
    void setAutoStart();
    void unsetAutoStart();
    bool checkAutoStart();
    void connected(const QString& workspace);
    void minimizedToTray();

    // What needs telling about the robots, shown as a notification unless the
    // user turned them off; a click on it opens that robot's log, or that
    // workspace's sign-in form when robotId is empty.
    void notify(const QString& text, const QString& workspaceUuid, const QString& robotId);
    // The robots' state at a glance: a badge on the icon while any robot is
    // reconnecting or any workspace stopped on refused credentials, and the
    // counts in the tool tip.
    void updateRobotSummary(int connected, int reconnecting, int signInStopped);

private:
    // Settings -> High Contrast, and the look it chooses.
    void setUpHighContrast(QMenu* settingsMenu);
    QAction* highContrastAction = nullptr;
    // Decides whether notifications are shown and sets the Settings entry to
    // match: the one place to change when something else fixes the value.
    void applyNotificationsSetting();
    void setNotificationsOn(bool on);
    void notificationClicked();
    void showRobotSummary();

    // Never shown: it only holds the tray's icon and tool tip.
    std::unique_ptr<QComboBox> iconList;
    QAction* logsAction = nullptr;
    QAction* autoStartAction = nullptr;
    QAction* noAutoStartAction = nullptr;
    QAction* openAction = nullptr;
    QAction* quitAction = nullptr;
    QMenu* trayMenu = nullptr;
    QSystemTrayIcon* trayIcon = nullptr;
    // Top-level windows without a parent; they live as long as the tray.
    std::unique_ptr<ConnectDialog> connectDialog;
    std::unique_ptr<StatusDialog> statusDialog;
    platform::TerminationWatcher* terminationWatcher = nullptr;
    std::unique_ptr<ModalTrayMenu> modalTrayMenu;
    bool quitRequested = false;

    QAction* notificationsAction = nullptr;
    bool notificationsOn = true;
    // Where a click on the last notification leads.
    QString clickedWorkspaceUuid;
    QString clickedRobotId;
    int robotsConnected = 0;
    int robotsReconnecting = 0;
    int signInsStopped = 0;
};
