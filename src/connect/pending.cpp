// Operations that arrive with the workspace list and the runner link.

#include "connect/connectdialog.h"

// Bodies for dialog operations that buttons, tree signals and other methods reach: apart from
// doHide they change no state, and the two that return a value give a constant, null or false.
void ConnectDialog::exit() {}
void ConnectDialog::doHide()
{
    // Slots connected directly to this signal finish before close() sends the window its close
    // event.
    Q_EMIT minimizeToTray();
    close();
}
void ConnectDialog::handleConnect(Session*, QString) {}
Workspace* ConnectDialog::addConnect(int)
{
    return nullptr;
}
void ConnectDialog::handleWSClicked(QString) {}
void ConnectDialog::receivedLog(Session*, QString, QString, QString) {}
void ConnectDialog::authFailed(Session*) {}
void ConnectDialog::robotSelected(Session*, RobotInfo*) {}
void ConnectDialog::robotsListed(Session*, QList<RobotInfo*>) {}
void ConnectDialog::robotSelectionChanged(Workspace*) {}
void ConnectDialog::robotConnected(Session*, RobotInfo*) {}
void ConnectDialog::doOpenLogs(Session*) {}
void ConnectDialog::doClearLogs(Session*) {}
void ConnectDialog::doLockRobot(Session*, bool) {}
void ConnectDialog::doDisconnect(Session*, bool) {}
void ConnectDialog::doConnectRobot(Session*, QString, QModelIndex) {}
void ConnectDialog::robotExited(Session*, int, QProcess::ExitStatus) {}
void ConnectDialog::loadWorkspaces(bool) {}
bool ConnectDialog::isLocked(const QString&)
{
    // The argument is not looked at, so the answer is the same for an empty string.
    return false;
}
