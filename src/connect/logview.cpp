// Log lines of the runners: the batched log view, unread counts on robot rows
// and workspace buttons, search, Clear Logs and the robot's log folder.

#include "connect/logview.h"

#include "app/paths.h"
#include "connect/connectdialog.h"
#include "widgets/treewidget.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent)
{
    // A log has nothing to undo; keeping a history would grow with every line.
    setUndoRedoEnabled(false);
}

void LogView::appendLine(const QString& line)
{
    m_pending.append(line);
    // Only the newest maxLines can survive the next flush; keep the buffer
    // bounded however fast lines arrive within one turn.
    if (m_pending.size() >= 2 * maxLines)
        m_pending.remove(0, m_pending.size() - maxLines);
    if (!m_flushQueued) {
        m_flushQueued = true;
        QMetaObject::invokeMethod(this, &LogView::flush, Qt::QueuedConnection);
    }
}

void LogView::flush()
{
    m_flushQueued = false;
    if (m_pending.isEmpty())
        return;
    if (m_pending.size() > maxLines)
        m_pending.remove(0, m_pending.size() - maxLines);

    // Follow the end of the log only when the reader was already there.
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = isVisible() && bar->value() >= bar->maximum();

    QTextDocument* doc = document();
    QString text = m_pending.join(QLatin1Char('\n'));
    m_pending.clear();
    if (!doc->isEmpty() || doc->blockCount() > 1)
        text.prepend(QLatin1Char('\n'));

    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    const int excess = doc->blockCount() - maxLines;
    if (excess > 0) {
        QTextCursor oldest(doc);
        oldest.setPosition(doc->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
        oldest.removeSelectedText();
    }
    cursor.endEditBlock();

    if (atBottom)
        bar->setValue(bar->maximum());
}

void LogView::clearLog()
{
    m_pending.clear();
    clear();
}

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

    if (LogView* view = logViewOf(s))
        view->appendLine(time + QLatin1Char(' ') + level.toUpper() + QLatin1Char(' ') + msg);
}

void ConnectDialog::updateWorkspaceBadge(Workspace* ws)
{
    if (!ws->badge)
        return;
    int total = 0;
    for (Session* session : std::as_const(ws->sessions)) {
        if (TreeItem* row = rowAt(ws, session->itemIndex))
            total += row->unreadCount();
    }
    ws->badge->setText(QStringLiteral("%1").arg(total));
    ws->badge->setToolTip(tr("%1 new messages").arg(total));
    ws->badge->show();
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
