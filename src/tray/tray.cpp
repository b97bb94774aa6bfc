#include "tray/tray.h"

#include "app/policy.h"
#include "connect/connectdialog.h"
#include "platform/autostart.h"
#include "platform/termination.h"
#include "status/statusdialog.h"
#include "tray/modalmenu.h"
#include "widgets/images.h"
#include "widgets/plaintext.h"

#include <QAction>
#include <QComboBox>
#include <QIcon>
#include <QMenu>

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
    trayMenu->addSeparator();
    trayMenu->addAction(logsAction);
    trayMenu->addAction(openAction);
    trayMenu->addAction(quitAction);

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setContextMenu(trayMenu);
    // Quit stays within reach while a dialog is modal.
    modalTrayMenu = std::make_unique<ModalTrayMenu>(trayMenu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &Tray::iconActivated);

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
    showMessage(tr("Halvik"), tr("Robot connected to ") + workspace);
}

void Tray::minimizedToTray() {}
