// Log lines of the runners as the window shows them: each line into its
// session's log view, unread counts on robot rows and workspace buttons,
// search, Clear Logs and the robot's log folder.

#include "app/paths.h"
#include "connect/connectdialog.h"
#include "connect/logview.h"
#include "widgets/treewidget.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

LogView* ConnectDialog::logViewOf(Session* s)
{
    return s ? qobject_cast<LogView*>(s->logView) : nullptr;
}

void ConnectDialog::receivedLog(Session* s, QString time, QString level, QString msg)
{
    if (!s)
        return;
    Workspace* ws = s->workspace;

    // A message of the robot on screen is read as it arrives; any other
    // counts as unread on its row, and on the workspace button while the
    // workspace is not shown.
    if (ws != currentWorkspace || ws->currentRobotId != s->robot->id) {
        if (TreeItem* row = rowAt(ws, s->itemIndex))
            row->addUnread(1);
    }
    if (ws != currentWorkspace)
        updateWorkspaceBadge(ws);

    if (LogView* view = ensureLogView(s))
        view->appendLine(time + QLatin1Char(' ') + level.toUpper() + QLatin1Char(' '), msg);
}

void ConnectDialog::updateWorkspaceBadge(Workspace* ws)
{
    if (!ws->rowWidget)
        return;
    int total = 0;
    for (Session* session : std::as_const(ws->sessions)) {
        if (TreeItem* row = rowAt(ws, session->itemIndex))
            total += row->unreadCount();
    }
    showRowBadge(ws);
    ws->badge->setText(QStringLiteral("%1").arg(total));
    ws->badge->setToolTip(tr("%1 new messages").arg(total));
}

void ConnectDialog::searchLog(Session* s, QLineEdit* field)
{
    const QString text = field->text();
    LogView* view = logViewOf(s);
    if (text.isEmpty() || !view)
        return;
    view->flush();

    QTextDocument::FindFlags flags;
    if (s->caseSensitive)
        flags |= QTextDocument::FindCaseSensitively;
    if (s->wordMatch)
        flags |= QTextDocument::FindWholeWords;

    const QTextCursor kept = view->textCursor();
    if (view->find(text, flags))
        return;
    // Not found before the end: once more from the start.
    QTextCursor start = view->textCursor();
    start.movePosition(QTextCursor::Start);
    view->setTextCursor(start);
    if (view->find(text, flags))
        return;

    showMessageDialog(DialogIcon::Error, tr("Not Found"), tr("Cannot find \"%1\".").arg(text));
    view->setTextCursor(kept);
}

void ConnectDialog::doClearLogs(Session* s)
{
    if (LogView* view = logViewOf(s))
        view->clearLog();
}

void ConnectDialog::doOpenLogs(Session* s)
{
    if (!s || !s->robot)
        return;
    // Names come from the runner; as folder names they must not climb out of
    // the log folder.
    const QString path = halvik::paths::logsDir() + QLatin1Char('/') +
                         halvik::paths::safeComponent(s->workspace->name) + QLatin1Char('/') +
                         halvik::paths::safeComponent(s->robot->name);
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
