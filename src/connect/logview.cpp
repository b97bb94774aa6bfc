#include "connect/logview.h"

#include "platform/memory.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <climits>

namespace {

// Where inserting text into a document starts a new block.
bool breaksBlock(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

} // namespace

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent)
{
    // A log has nothing to undo; keeping a history would grow with every line.
    setUndoRedoEnabled(false);
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &LogView::flushBatch);
    m_releaseTimer.setSingleShot(true);
    m_releaseTimer.setInterval(releaseDelayMs);
    connect(&m_releaseTimer, &QTimer::timeout, this, &LogView::release);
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
    addShown(shownLine(head, body));
}

void LogView::appendLine(const QString& line)
{
    addShown(line.size() <= maxLineLength ? line : shownLine(line));
}

void LogView::addShown(const QString& shown)
{
    // The ring keeps what the document would: one line per text block, split
    // where inserting the text would start a new block (a CR LF pair is one
    // break).
    const qint64 endBefore = m_ring.endNumber();
    const qsizetype size = shown.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = shown.at(i).unicode();
        if (!breaksBlock(c))
            continue;
        m_ring.append(QStringView(shown).mid(start, i - start));
        if (c == u'\r' && i + 1 < size && shown.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    m_ring.append(QStringView(shown).mid(start));

    // Off the screen the ring is all; on it the line goes to the document too.
    if (!isVisible())
        return;
    // A document that lacks lines before this one is brought up to date.
    if (m_docEnd != endBefore || (!m_holdsDocument && m_ring.size() > m_ring.endNumber() - endBefore)) {
        catchUp();
        return;
    }
    m_holdsDocument = true;
    m_pending.append(shown);
    m_docEnd = m_ring.endNumber();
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
    catchUp();
    m_flushTimer.stop();
    insertLines(m_pending.size());
    if (!isVisible() && m_holdsDocument)
        m_releaseTimer.start();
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

void LogView::catchUp()
{
    if (!m_holdsDocument || m_docEnd < m_ring.firstNumber() || m_docEnd > m_ring.endNumber()) {
        fillFromRing();
        return;
    }
    if (m_docEnd == m_ring.endNumber())
        return;
    m_pending.append(m_ring.joined(m_docEnd));
    m_docEnd = m_ring.endNumber();
    queueFlush();
}

void LogView::fillFromRing()
{
    m_flushTimer.stop();
    m_pending.clear();
    QTextDocument* doc = document();
    if (!doc->isEmpty() || doc->blockCount() > 1)
        clear();
    m_docEnd = m_ring.endNumber();
    m_holdsDocument = m_ring.size() > 0;
    if (!m_holdsDocument)
        return;
    // One edit into an empty document: nothing is laid out but what is
    // painted.
    QTextCursor end(doc);
    end.beginEditBlock();
    end.insertText(m_ring.joined());
    end.endEditBlock();
    m_sinceFlush.start();
}

qint64 LogView::documentBase() const
{
    qint64 pendingBlocks = 0;
    for (const QString& line : m_pending) {
        ++pendingBlocks;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const char16_t c = line.at(i).unicode();
            if (breaksBlock(c) && !(c == u'\r' && i + 1 < line.size() && line.at(i + 1) == u'\n'))
                ++pendingBlocks;
        }
    }
    const QTextDocument* doc = document();
    const qint64 documentBlocks = doc->isEmpty() && doc->blockCount() == 1 ? 0 : doc->blockCount();
    return m_docEnd - pendingBlocks - documentBlocks;
}

void LogView::keepPlace()
{
    m_place = Place();
    if (!m_holdsDocument)
        return;
    const qint64 base = documentBase();
    const QScrollBar* bar = verticalScrollBar();
    m_place.valid = true;
    m_place.atEnd = bar->value() >= bar->maximum();
    m_place.topLine = base + firstVisibleBlock().blockNumber();
    const QTextCursor cursor = textCursor();
    const QTextBlock anchorBlock = document()->findBlock(cursor.anchor());
    const QTextBlock positionBlock = document()->findBlock(cursor.position());
    m_place.anchorLine = base + anchorBlock.blockNumber();
    m_place.anchorColumn = cursor.anchor() - anchorBlock.position();
    m_place.positionLine = base + positionBlock.blockNumber();
    m_place.positionColumn = cursor.position() - positionBlock.position();
}

void LogView::restorePlace()
{
    QScrollBar* bar = verticalScrollBar();
    // A view never read, or read at its newest line, shows the newest line.
    if (!m_place.valid || m_place.atEnd) {
        bar->setValue(bar->maximum());
        return;
    }
    const qint64 base = documentBase();
    const auto positionOf = [this, base](qint64 line, int column) {
        const QTextBlock block = document()->findBlockByNumber(int(line - base));
        if (line < base || !block.isValid())
            return -1;
        return block.position() + std::min(column, block.length() - 1);
    };
    const int anchor = positionOf(m_place.anchorLine, m_place.anchorColumn);
    const int position = positionOf(m_place.positionLine, m_place.positionColumn);
    if (anchor >= 0 && position >= 0) {
        QTextCursor cursor(document());
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    bar->setValue(int(std::clamp<qint64>(m_place.topLine - base, 0, bar->maximum())));
}

void LogView::showEvent(QShowEvent* event)
{
    QPlainTextEdit::showEvent(event);
    m_releaseTimer.stop();
    if (!m_holdsDocument) {
        fillFromRing();
        restorePlace();
        return;
    }
    // Back before the document was given up: only the lines that came since.
    catchUp();
    if (m_place.valid && m_place.atEnd) {
        m_flushTimer.stop();
        insertLines(m_pending.size());
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
}

void LogView::hideEvent(QHideEvent* event)
{
    QPlainTextEdit::hideEvent(event);
    // A minimised window's views are still visible.
    if (isVisible())
        return;
    keepPlace();
    m_releaseTimer.start();
}

void LogView::release()
{
    if (isVisible() || !m_holdsDocument)
        return;
    m_flushTimer.stop();
    m_pending.clear();
    clear();
    m_holdsDocument = false;
    m_docEnd = m_ring.endNumber();
    // A laid-out log is thousands of small blocks.
    platform::returnFreeMemory();
}

void LogView::clearLog()
{
    m_flushTimer.stop();
    m_releaseTimer.stop();
    m_pending.clear();
    m_ring.clear();
    clear();
    m_holdsDocument = false;
    m_docEnd = m_ring.endNumber();
    m_place = Place();
}
