#include "tray/tray.h"

#include "app/globals.h"
#include "app/policy.h"
#include "connect/connectdialog.h"
#include "platform/autostart.h"
#include "platform/contrast.h"
#include "platform/network.h"
#include "platform/power.h"
#include "platform/termination.h"
#include "status/statusdialog.h"
#include "tray/modalmenu.h"
#include "widgets/images.h"
#include "widgets/looks.h"
#include "widgets/plaintext.h"

#include <QAction>
#include <QComboBox>
#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>
#include <QSettings>

#include <algorithm>

Q_LOGGING_CATEGORY(lcNotifications, "halvik.notifications")

namespace {

// An administrator's AutoStart policy decides start at logon: the
// registration is made to match it (written again when on, so that it names
// this program's path), and the two entries show it but cannot change it.
void applyAutoStartPolicy(QAction* autoStartAction, QAction* noAutoStartAction)
{
    const std::optional<bool> forced = halvik::policy::current().autoStart;
    if (!forced)
        return;
    if (*forced)
        platform::registerAutoStart();
    else if (platform::autoStartRegistered())
        platform::unregisterAutoStart();
    autoStartAction->setChecked(*forced);
    noAutoStartAction->setChecked(!*forced);
    autoStartAction->setEnabled(false);
    noAutoStartAction->setEnabled(false);
}

} // namespace

Tray::Tray(QWidget* parent) : QDialog(parent)
{
    // Logout, shutdown and kill end the program the same way as Quit. Listening
    // from the start keeps such a request during start-up from killing the
    // program outright; it is handled once the event loop runs.
    terminationWatcher = new platform::TerminationWatcher(this);
    connect(terminationWatcher, &platform::TerminationWatcher::terminationRequested, this, &Tray::quit);

    iconList = std::make_unique<QComboBox>();
    // Read into the pixmap cache: the connect window's title bar shows the
    // same file.
    iconList->addItem(QIcon(halvik::widgets::resourcePixmap(QStringLiteral(":/images/halvik.png"))),
                      tr("Halvik"));

    logsAction = new QAction(tr("&Get Logs"), this);
    autoStartAction = new QAction(tr("&Auto-Start"), this);
    noAutoStartAction = new QAction(tr("&Do not Auto-Start"), this);
    openAction = new QAction(tr("&Open"), this);
    quitAction = new QAction(tr("&Quit"), this);
    autoStartAction->setCheckable(true);
    noAutoStartAction->setCheckable(true);
    connect(logsAction, &QAction::triggered, this, &Tray::getLogs);
    connect(autoStartAction, &QAction::triggered, this, &Tray::setAutoStart);
    connect(noAutoStartAction, &QAction::triggered, this, &Tray::unsetAutoStart);
    connect(openAction, &QAction::triggered, this, &Tray::open);
    connect(quitAction, &QAction::triggered, this, &Tray::quit);

    trayMenu = new QMenu(this);
    QMenu* settingsMenu = trayMenu->addMenu(tr("Settings"));
    settingsMenu->addAction(autoStartAction);
    settingsMenu->addAction(noAutoStartAction);
    setUpHighContrast(settingsMenu);
    notificationsAction = settingsMenu->addAction(tr("Notifications"));
    notificationsAction->setCheckable(true);
    connect(notificationsAction, &QAction::triggered, this, &Tray::setNotificationsOn);
    applyNotificationsSetting();
    trayMenu->addSeparator();
    trayMenu->addAction(logsAction);
    trayMenu->addAction(openAction);
    trayMenu->addAction(quitAction);

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setContextMenu(trayMenu);
    // Quit stays within reach while a dialog is modal.
    modalTrayMenu = std::make_unique<ModalTrayMenu>(trayMenu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &Tray::iconActivated);
    connect(trayIcon, &QSystemTrayIcon::messageClicked, this, &Tray::notificationClicked);

    setIcon(0);
    trayIcon->show();

    if (checkAutoStart())
        autoStartAction->setChecked(true);
    else
        noAutoStartAction->setChecked(true);
    applyAutoStartPolicy(autoStartAction, noAutoStartAction);

    connectDialog = std::make_unique<ConnectDialog>(this);
    statusDialog = std::make_unique<StatusDialog>();

    connect(connectDialog.get(), &ConnectDialog::connected, this, &Tray::connected);
    connect(connectDialog.get(), &ConnectDialog::notificationRequested, this, &Tray::notify);
    connect(connectDialog.get(), &ConnectDialog::robotSummaryChanged, this, &Tray::updateRobotSummary);
    // The robots' runners come back by themselves; sleep and the network
    // decide when that is worth trying at once.
    auto* power = new platform::PowerWatcher(this);
    connect(power, &platform::PowerWatcher::suspending, connectDialog.get(),
            &ConnectDialog::systemSuspending);
    connect(power, &platform::PowerWatcher::resumed, connectDialog.get(), &ConnectDialog::systemResumed);
    auto* network = new platform::NetworkWatcher(this);
    connect(network, &platform::NetworkWatcher::onlineChanged, connectDialog.get(),
            &ConnectDialog::networkOnlineChanged);
    if (network->isAvailable())
        connectDialog->networkOnlineChanged(network->isOnline());

    // A request that came while the windows were being built.
    if (quitRequested)
        QMetaObject::invokeMethod(this, &Tray::quit, Qt::QueuedConnection);
}

Tray::~Tray()
{
    // No termination request may reach quit() once the windows are gone.
    delete terminationWatcher;
}

void Tray::setIcon(int index)
{
    const QIcon icon = iconList->itemIcon(index);
    trayIcon->setIcon(icon);
    setWindowIcon(icon);
    trayIcon->setToolTip(iconList->itemText(index));
}

void Tray::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
        connectDialog->show();
        break;
    default:
        break;
    }
}

void Tray::showMessage(const QString& title, const QString& Content)
{
    // The content may name a workspace as the runner reported it.
    trayIcon->showMessage(title, halvik::widgets::notificationText(Content), QSystemTrayIcon::Information,
                          3000);
}

void Tray::quit()
{
    if (!connectDialog) {
        quitRequested = true;
        return;
    }
    connectDialog->exit();
}

void Tray::getLogs()
{
    statusDialog->handleOpenLogs();
}

void Tray::open()
{
    // Brought up from wherever it is: hidden, minimised or behind others (a
    // second start of the program comes here too).
    connectDialog->setWindowState(connectDialog->windowState() & ~Qt::WindowMinimized);
    connectDialog->show();
    connectDialog->raise();
    connectDialog->activateWindow();
}

void Tray::setAutoStart()
{
    autoStartAction->setChecked(true);
    noAutoStartAction->setChecked(false);
    platform::registerAutoStart();
}

void Tray::unsetAutoStart()
{
    autoStartAction->setChecked(false);
    noAutoStartAction->setChecked(true);
    platform::unregisterAutoStart();
}

bool Tray::checkAutoStart()
{
    return platform::autoStartRegistered();
}

void Tray::connected(const QString& workspace)
{
    if (!notificationsOn) {
        qCInfo(lcNotifications) << "not shown (turned off):" << workspace;
        return;
    }
    // A click on this one just brings the window back.
    clickedWorkspaceUuid.clear();
    clickedRobotId.clear();
    showMessage(tr("Halvik"), tr("Robot connected to ") + workspace);
}

void Tray::minimizedToTray() {}

void Tray::setUpHighContrast(QMenu* settingsMenu)
{
    // The user's choice, once made, is kept in the settings file; until then
    // the look follows the system's accessibility setting where it can be
    // read. Taken before the windows are made, so that they are built in it.
    static const QString key = QStringLiteral("highContrast");
    highContrastAction = settingsMenu->addAction(tr("&High Contrast"));
    highContrastAction->setCheckable(true);
    const QVariant chosen = halvik::appSettings().value(key);
    highContrastAction->setChecked(chosen.isValid() && chosen.toBool());
    halvik::widgets::setHighContrast(highContrastAction->isChecked());
    connect(highContrastAction, &QAction::triggered, this, [](bool on) {
        halvik::appSettings().setValue(key, on);
        halvik::widgets::setHighContrast(on);
    });
    if (!chosen.isValid()) {
        platform::askHighContrast(highContrastAction, [this](bool on) {
            if (halvik::appSettings().contains(key))
                return;
            highContrastAction->setChecked(on);
            halvik::widgets::setHighContrast(on);
        });
    }
}

// --- Notifications and the robots' state at a glance ---

namespace {

const QString notificationsKey = QStringLiteral("notifications");

} // namespace

void Tray::applyNotificationsSetting()
{
    // An administrator's Notifications policy wins over the user's choice,
    // and the entry then shows it without letting it be changed.
    const std::optional<bool> forced = halvik::policy::current().notifications;
    const QVariant chosen = halvik::appSettings().value(notificationsKey);
    notificationsOn = halvik::policy::resolve(
        forced, chosen.isValid() ? std::optional<bool>(chosen.toBool()) : std::nullopt, true);
    notificationsAction->setChecked(notificationsOn);
    notificationsAction->setEnabled(!forced);
}

void Tray::setNotificationsOn(bool on)
{
    halvik::appSettings().setValue(notificationsKey, on);
    applyNotificationsSetting();
}

void Tray::notify(const QString& text, const QString& workspaceUuid, const QString& robotId)
{
    if (!notificationsOn) {
        qCInfo(lcNotifications) << "not shown (turned off):" << text;
        return;
    }
    qCInfo(lcNotifications) << "shown:" << text;
    clickedWorkspaceUuid = workspaceUuid;
    clickedRobotId = robotId;
    showMessage(tr("Halvik"), text);
}

void Tray::notificationClicked()
{
    if (clickedWorkspaceUuid.isEmpty()) {
        connectDialog->show();
        return;
    }
    // The window on the robot's log, or on the workspace's sign-in form.
    connectDialog->showSessionOf(clickedWorkspaceUuid, clickedRobotId);
}

void Tray::updateRobotSummary(int connected, int reconnecting, int signInStopped)
{
    robotsConnected = std::max(connected, 0);
    robotsReconnecting = std::max(reconnecting, 0);
    signInsStopped = std::max(signInStopped, 0);
    showRobotSummary();
}

void Tray::showRobotSummary()
{
    QIcon icon = iconList->itemIcon(0);
    // A workspace that needs its user counts before robots that come back by
    // themselves.
    if (signInsStopped > 0)
        icon = halvik::widgets::resourceIcon(QStringLiteral(":/images/tray-signin-stopped.png"));
    else if (robotsReconnecting > 0)
        icon = halvik::widgets::resourceIcon(QStringLiteral(":/images/tray-reconnecting.png"));
    trayIcon->setIcon(icon);

    QStringList counts;
    if (robotsConnected > 0 || robotsReconnecting > 0) {
        // English needs the singular spelled out; other languages take their
        // plural forms from the translation.
        counts << (robotsConnected == 1 ? tr("1 robot connected")
                                        : tr("%n robots connected", nullptr, robotsConnected));
        if (robotsReconnecting > 0)
            counts << tr("%n reconnecting", nullptr, robotsReconnecting);
    }
    if (signInsStopped > 0)
        counts << (signInsStopped == 1 ? tr("1 workspace must sign in again")
                                       : tr("%n workspaces must sign in again", nullptr, signInsStopped));
    trayIcon->setToolTip(counts.isEmpty() ? iconList->itemText(0)
                                          : tr("Halvik: %1").arg(counts.join(tr(", "))));
}
