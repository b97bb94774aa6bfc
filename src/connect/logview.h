#pragma once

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
class LogView : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int maxLines = 8192;
    static constexpr int maxLineLength = 4096;
    static constexpr int flushIntervalMs = 25;
    static constexpr int editBudgetMs = 8;

    explicit LogView(QWidget* parent = nullptr);

    void appendLine(const QString& line);
    // The line head + body, made only as far as it is shown: a long message
    // is not copied whole first.
    void appendLine(QStringView head, QStringView body);
    // The line head + body as the view shows it: cut to maxLineLength with
    // the marker.
    static QString shownLine(QStringView head, QStringView body = {});
    // Puts every collected line into the document now.
    void flush();
    // Empties the view, including lines not yet shown.
    void clearLog();
    int pendingLines() const { return int(m_pending.size()); }

private:
    void queueFlush();
    void flushBatch();
    void insertLines(qsizetype count);

    QStringList m_pending;
    QTimer m_flushTimer;
    QElapsedTimer m_sinceFlush;
    // Running estimate of what a character costs to put in, to size batches:
    // lines differ too much in length for a cost per line.
    double m_nsPerChar = 50;
};
