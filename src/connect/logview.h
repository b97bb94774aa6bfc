#pragma once

#include "connect/linering.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

// A session's read-only log: one line per runner message, the newest
// maxLines kept.
//
// Lines are collected as they arrive and put into the document in batches
// rather than one by one, so a runner that floods its output costs one edit,
// layout and paint per batch instead of per line. A line that arrives after a
// quiet spell goes in on the next turn of the event loop; while lines keep
// coming, batches start at least flushIntervalMs apart, and each batch is cut
// to what fits in about editBudgetMs, so the window stays responsive however
// much is waiting. What the user sees is the same as appending and trimming
// line by line: every line, in order, the newest maxLines. Anything that reads
// the document (search, tests) calls flush() first.
//
// A line longer than maxLineLength characters is shown cut, ending with a
// marker that says how much is not shown: laying out one very long line takes
// the GUI thread for seconds, and what is cut is in the runner's own log file.
// Search finds what is shown.
//
// Every line is also kept in a compact ring (UTF-8), and only a view on screen
// has its lines in its text document: a robot whose log nobody looks at costs
// a few bytes over the text of its lines, not a laid-out document. A view put
// on screen fills its document from the ring, at the line and selection it
// showed when it left the screen, or at the newest line when it was following
// the end of the log (or was never shown). A view taken off the screen gives
// its document up on a later turn of the event loop, after the page shown
// instead has been painted.
class LogView : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int maxLines = 8192;
    static constexpr int maxLineLength = 4096;
    static constexpr int flushIntervalMs = 25;
    static constexpr int editBudgetMs = 8;
    // How long a view off the screen keeps its document: a quick look at
    // another robot and back does not fill it again.
    static constexpr int releaseDelayMs = 100;

    explicit LogView(QWidget* parent = nullptr);

    void appendLine(const QString& line);
    // The line head + body, made only as far as it is shown: a long message
    // is not copied whole first.
    void appendLine(QStringView head, QStringView body);
    // The line head + body as the view shows it: cut to maxLineLength with
    // the marker.
    static QString shownLine(QStringView head, QStringView body = {});
    // Puts every collected line into the document now, also in a view that
    // is not on screen (which gives the document up again a moment later).
    void flush();
    // Empties the view, including lines not yet shown.
    void clearLog();
    int pendingLines() const { return int(m_pending.size()); }
    // Whether the document holds the view's lines, as it does on screen.
    bool holdsDocument() const { return m_holdsDocument; }
    const LineRing& lines() const { return m_ring; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void queueFlush();
    void flushBatch();
    void insertLines(qsizetype count);
    // Brings the document up to the ring: the missing lines queued, or the
    // whole document made afresh when it holds nothing still kept.
    void catchUp();
    void fillFromRing();
    void release();
    void addShown(const QString& shown);
    // The ring line number of the document's first block.
    qint64 documentBase() const;

    // Where the reader was when the view left the screen, by line numbers of
    // the ring.
    struct Place
    {
        bool valid = false;
        bool atEnd = true;
        qint64 topLine = 0;
        qint64 anchorLine = 0;
        int anchorColumn = 0;
        qint64 positionLine = 0;
        int positionColumn = 0;
    };
    void keepPlace();
    void restorePlace();

    LineRing m_ring{maxLines};
    // While the document holds lines, it and the lines still pending end
    // before ring line m_docEnd.
    bool m_holdsDocument = false;
    qint64 m_docEnd = 0;
    Place m_place;
    QTimer m_releaseTimer;
    QStringList m_pending;
    QTimer m_flushTimer;
    QElapsedTimer m_sinceFlush;
    // Running estimate of what a character costs to put in, to size batches:
    // lines differ too much in length for a cost per line.
    double m_nsPerChar = 50;
};
