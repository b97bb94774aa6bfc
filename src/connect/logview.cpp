#include "connect/logview.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <climits>

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent)
{
    // A log has nothing to undo; keeping a history would grow with every line.
    setUndoRedoEnabled(false);
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &LogView::flushBatch);
}

QString LogView::shownLine(QStringView head, QStringView body)
{
    const qsizetype total = head.size() + body.size();
    if (total <= maxLineLength) {
        QString line;
        line.reserve(total);
        line += head;
        line += body;
        return line;
    }
    qsizetype kept = maxLineLength;
    // Never between the two halves of a surrogate pair.
    const QChar last = kept <= head.size() ? head.at(kept - 1) : body.at(kept - head.size() - 1);
    if (last.isHighSurrogate())
        --kept;
    const qsizetype cut = total - kept;
    QString shown;
    shown.reserve(kept + 48);
    shown += head.left(kept);
    if (kept > head.size())
        shown += body.left(kept - head.size());
    shown += tr(" [… %n more character(s) not shown]", nullptr, int(std::min<qsizetype>(cut, INT_MAX)));
    return shown;
}

void LogView::appendLine(QStringView head, QStringView body)
{
    m_pending.append(shownLine(head, body));
    queueFlush();
}

void LogView::appendLine(const QString& line)
{
    m_pending.append(line.size() <= maxLineLength ? line : shownLine(line));
    queueFlush();
}

void LogView::queueFlush()
{
    // Only the newest maxLines can ever be shown; keep the buffer bounded
    // however fast lines arrive.
    if (m_pending.size() >= 2 * maxLines)
        m_pending.remove(0, m_pending.size() - maxLines);
    if (m_flushTimer.isActive())
        return;
    const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : qint64(flushIntervalMs);
    m_flushTimer.start(int(std::max<qint64>(0, flushIntervalMs - since)));
}

void LogView::flush()
{
    m_flushTimer.stop();
    insertLines(m_pending.size());
}

void LogView::flushBatch()
{
    if (m_pending.size() > maxLines)
        m_pending.remove(0, m_pending.size() - maxLines);
    // As many waiting lines as fit in the budget, and at least one.
    const double budgetChars = editBudgetMs * 1e6 / std::max(m_nsPerChar, 0.1);
    qsizetype count = 0;
    double chars = 0;
    while (count < m_pending.size() &&
           (count == 0 || chars + m_pending.at(count).size() + 1 <= budgetChars)) {
        chars += m_pending.at(count).size() + 1;
        ++count;
    }
    insertLines(count);
    // The rest follows on the next turn, after the window has painted.
    if (!m_pending.isEmpty())
        m_flushTimer.start(0);
}

void LogView::insertLines(qsizetype count)
{
    if (m_pending.size() > maxLines)
        m_pending.remove(0, m_pending.size() - maxLines);
    count = std::min(count, m_pending.size());
    if (count <= 0)
        return;
    QElapsedTimer cost;
    cost.start();

    // Follow the end of the log only when the reader was already there.
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = isVisible() && bar->value() >= bar->maximum();

    QTextDocument* doc = document();
    QString text = m_pending.mid(0, count).join(QLatin1Char('\n'));
    const qsizetype chars = text.size() + 1;
    m_pending.remove(0, count);
    if (!doc->isEmpty() || doc->blockCount() > 1)
        text.prepend(QLatin1Char('\n'));

    // Two edits, each touching only the lines it adds or drops: done as one,
    // the change would span the whole document and all of it would be laid
    // out anew. Each is an edit block of its own, opened before the cursor
    // moves: a cursor that moves or edits outside one lays out its block to
    // place itself, and that layout would stay in memory with the line.
    QTextCursor end(doc);
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    end.endEditBlock();
    const int excess = doc->blockCount() - maxLines;
    if (excess > 0) {
        QTextCursor oldest(doc);
        oldest.beginEditBlock();
        oldest.setPosition(doc->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
        oldest.removeSelectedText();
        oldest.endEditBlock();
    }

    if (atBottom)
        bar->setValue(bar->maximum());
    m_sinceFlush.start();
    m_nsPerChar = 0.7 * m_nsPerChar + 0.3 * (double(cost.nsecsElapsed()) / double(chars));
}

void LogView::clearLog()
{
    m_flushTimer.stop();
    m_pending.clear();
    clear();
}
