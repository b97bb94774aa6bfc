#pragma once

#include <QPlainTextEdit>
#include <QStringList>

// A session's read-only log: one line per runner message, the newest
// maxLines kept.
//
// Lines are collected as they arrive and put into the document in one edit
// per event-loop turn, so a runner that floods its output costs one layout
// pass per batch instead of one per line. What the user sees is the same as
// appending and trimming line by line: every line, in order, the newest
// maxLines. Anything that reads the document (search, tests) calls flush()
// first.
class LogView : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int maxLines = 8192;

    explicit LogView(QWidget* parent = nullptr);

    void appendLine(const QString& line);
    // Puts the collected lines into the document now.
    void flush();
    // Empties the view, including lines not yet shown.
    void clearLog();
    int pendingLines() const { return int(m_pending.size()); }

private:
    QStringList m_pending;
    bool m_flushQueued = false;
};
