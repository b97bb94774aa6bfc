// Lock mode: one empty marker file per locked robot, read whenever a runner
// starts; changing the mode of a connected robot offers to restart it.

#include "app/paths.h"
#include "connect/connectdialog.h"
#include "runner/prochandler.h"
#include "widgets/treewidget.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString ConnectDialog::lockMarkerPath(const QString& robotId)
{
    // The id comes from the runner; as a file name it must stay inside the
    // marker folder.
    return halvik::paths::lockDir() + QLatin1Char('/') + halvik::paths::safeComponent(robotId) +
           QStringLiteral(".lock");
}

bool ConnectDialog::isLocked(const QString& robotId)
{
    // The sign-in session has no robot and so no lock.
    return !robotId.isEmpty() && QFile::exists(lockMarkerPath(robotId));
}

void ConnectDialog::doLockRobot(Session* s, bool locked)
{
    if (!s || !s->isRobot())
        return;

    QDir().mkpath(halvik::paths::lockDir());
    const QString path = lockMarkerPath(s->robot->id);
    QFile marker(path);
    bool recorded = true;
    if (locked) {
        recorded = marker.open(QIODevice::WriteOnly | QIODevice::Truncate);
        marker.close();
    } else if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
        recorded = marker.remove();
    }

    TreeItem* row = rowAt(s->workspace, s->itemIndex);
    if (!recorded) {
        // The mode is what the marker says: the row goes back to it, and the
        // user is told rather than shown a mode that the runner never gets.
        const bool actual = isLocked(s->robot->id);
        if (row) {
            row->setLockChecked(actual);
            if (!s->connected)
                row->setLockVisible(actual);
        }
        showMessageDialog(DialogIcon::Error, tr("Lock Mode"),
                          (locked ? tr("The robot could not be locked: %1 could not be written (%2).")
                                  : tr("The robot could not be unlocked: %1 could not be removed (%2)."))
                              .arg(QDir::toNativeSeparators(path), marker.errorString()));
        return;
    }
    // A runner still connecting has read the mode already, just as a
    // connected one has.
    const bool running = s->connected || (s->runner && s->runner->process()->state() != QProcess::NotRunning);
    if (running) {
        // The runner reads the mode only when it starts.
        QPointer<TreeItem> target(row);
        showConfirmDialog(
            DialogIcon::Info, tr("Lock Mode"),
            locked ? tr("The robot has to be restarted in order to enable lock mode. Do you want to "
                        "restart now?")
                   : tr("The robot has to be restarted in order to disable lock mode. Do you want "
                        "to restart now?"),
            [target](bool yes) {
                if (!yes || !target)
                    return;
                target->actDisconnect->activate(QAction::Trigger);
                target->actConnect->activate(QAction::Trigger);
            });
        return;
    }
    if (row)
        row->setLockVisible(locked);
}
