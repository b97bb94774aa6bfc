// The window's side of the credentials file: its changes go to a writer on a
// thread of its own, and a save that fails is shown, once, and tried again
// with the next change. Also the queue of sign-ins at --auto-start, so that a
// long list of workspaces does not start a runner for each at once.

#include "connect/connectdialog.h"
#include "runner/credentialwriter.h"
#include "runner/prochandler.h"
#include "session/robotlifecycle.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSaving, "halvik.connect.credentials")

void ConnectDialog::setUpCredentialWriter()
{
    credentialWriter = new CredentialWriter(this);
    connect(credentialWriter, &CredentialWriter::saveFailed, this, &ConnectDialog::credentialSaveFailed);
    // What was asked for before Quit is written before the program ends.
    // A change whose save failed gets one more try.
    connect(qApp, &QCoreApplication::aboutToQuit, credentialWriter, [writer = credentialWriter] {
        writer->retryFailed();
        if (!writer->finish(3000))
            qCWarning(lcSaving) << "quitting before the credentials file was saved";
    });
}

void ConnectDialog::credentialSaveFailed(const QString& path, const QString& reason)
{
    qCWarning(lcSaving).noquote() << "could not save" << path << "-" << reason;
    // A failure while its dialog is still up adds nothing the user can act on.
    if (saveFailureDialog)
        return;
    showMessageDialog(DialogIcon::Error, tr("Could not save your changes"),
                      tr("The credentials file %1 could not be written: %2.\n\nYour change is kept in this "
                         "window and saved again with your next change.")
                          .arg(path, reason));
    if (!openDialogs.isEmpty())
        saveFailureDialog = openDialogs.last();
}

void ConnectDialog::startQueuedSignIns()
{
    while (!queuedSignIns.isEmpty() && lifecycle->signInsRunning() < maxConcurrentSignIns) {
        Workspace* ws = workspaces.value(queuedSignIns.takeFirst());
        Session* s = ws ? ws->sessions.value(QString()) : nullptr;
        // Removed, or signed in by hand, in the meantime.
        if (!s || ws->loginInfo())
            continue;
        // Unattended: tried again if it ends before it lists the robots.
        unattendedSignIn = true;
        handleConnect(s, QString());
        unattendedSignIn = false;
        if (!s->runner)
            continue;
        // Whichever way this sign-in ends, the next one may start. Queued, so
        // that the window has dealt with the end first.
        const auto next = [this] {
            startQueuedSignIns();
        };
        connect(s->runner, &ProcHandler::robotsListed, this, next, Qt::QueuedConnection);
        connect(s->runner, &ProcHandler::authFailed, this, next, Qt::QueuedConnection);
        connect(s->runner, &ProcHandler::onExit, this, next, Qt::QueuedConnection);
        if (QProcess* process = s->runner->process())
            connect(process, &QProcess::errorOccurred, this, next, Qt::QueuedConnection);
    }
}
