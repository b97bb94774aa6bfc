// The window's side of the credentials file: its changes go to a writer on a
// thread of its own, and a save that fails is shown, once, and tried again
// with the next change. Also the queue of sign-ins at --auto-start, so that a
// long list of workspaces does not start a runner for each at once.

#include "connect/connectdialog.h"
#include "runner/credentialwriter.h"
#include "runner/prochandler.h"
#include "session/robotlifecycle.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QScreen>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSaving, "halvik.connect.credentials")

namespace {

// How long Quit waits for the credentials file before it says so.
constexpr int quietWaitMs = 1000;

// The line that says the program is saving before it ends: at the foot of
// the window when it is shown, else a small window of its own in the middle
// of the screen.
QLabel* showSavingNotice(QWidget* window)
{
    const bool inWindow = window->isVisible();
    auto* notice = new QLabel(inWindow ? window : nullptr);
    notice->setObjectName(QStringLiteral("saving_notice"));
    const QString text = QCoreApplication::translate("ConnectDialog", "Saving your changes before quitting…");
    notice->setText(text);
    notice->setAccessibleName(text);
    notice->setAlignment(Qt::AlignCenter);
    notice->setStyleSheet(QStringLiteral("QLabel#saving_notice{color: #ecf2f5; background-color: #292b2f; "
                                         "border: 1px solid #202225; padding: 8px 16px;}"));
    if (inWindow) {
        notice->adjustSize();
        notice->move((window->width() - notice->width()) / 2, window->height() - notice->height() - 16);
    } else {
        notice->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        notice->setAttribute(Qt::WA_ShowWithoutActivating);
        notice->setWindowTitle(text);
        notice->adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            notice->move(screen->availableGeometry().center() - notice->rect().center());
    }
    notice->show();
    notice->raise();
    // Read out by a screen reader as it comes.
    QAccessibleEvent shown(notice, QAccessible::Alert);
    QAccessible::updateAccessibility(&shown);
    return notice;
}

} // namespace

void ConnectDialog::waitForCredentialSaves(CredentialWriter* writer, QWidget* window)
{
    // A change whose save failed gets one more try.
    writer->retryFailed();
    if (writer->finish(quietWaitMs))
        return;
    // A large file takes many seconds. There is no limit here: every wait in
    // a save ends by itself (a lock held by a copy that hangs is given up
    // after a few seconds, one left by a copy that died is taken over at
    // once), so this ends when the saves have been tried. Meanwhile the
    // window paints and says why, and takes no input.
    qCInfo(lcSaving) << "waiting for the credentials file to be saved before quitting";
    QEventLoop loop;
    connect(writer, &CredentialWriter::idle, &loop, &QEventLoop::quit);
    const bool wasEnabled = window->isEnabled();
    window->setEnabled(false);
    QPointer<QLabel> notice = showSavingNotice(window);
    if (!writer->isIdle())
        loop.exec();
    // A second request to quit ends every event loop at once: the rest is
    // waited for without one.
    writer->finish(-1);
    delete notice.data();
    window->setEnabled(wasEnabled);
}

void ConnectDialog::setUpCredentialWriter()
{
    credentialWriter = new CredentialWriter(this);
    connect(credentialWriter, &CredentialWriter::saveFailed, this, &ConnectDialog::credentialSaveFailed);
    // What was asked for before Quit is written before the program ends.
    connect(qApp, &QCoreApplication::aboutToQuit, credentialWriter,
            [this] { waitForCredentialSaves(credentialWriter, this); });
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
