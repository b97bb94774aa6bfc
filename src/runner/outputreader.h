#pragma once

#include "runner/outputline.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QIODevice>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QProcess;

namespace platform {
class OutputPipe;
}

namespace halvik::runner {

// Cuts a device's bytes into lines of at most maxBytes, line feed included.
// A longer line is dropped up to its line feed, with one warning. An
// unfinished line waits here, never holding a line feed: each byte is read
// and scanned a bounded number of times however the runner splits its output.
class LineReader
{
public:
    explicit LineReader(qsizetype maxBytes) : m_maxBytes(maxBytes) {}

    // Off: the warnings are left to whoever handles the dropped lines (the
    // reading thread leaves all diagnostics to the GUI thread).
    void setWarnings(bool on) { m_warnings = on; }

    // Takes the next complete line off the device; the view stays valid until
    // the next call. False when no complete line is buffered.
    bool takeLine(QIODevice& device, QByteArrayView& line);
    // Forgets an unfinished line (it came from another device).
    void reset();
    // How many lines were dropped since the last call.
    int takeDropped() { return std::exchange(m_dropWarnings, 0); }
    // Lets go of a long line's buffers between runs.
    void trim();

private:
    qsizetype m_maxBytes;
    QByteArray m_partial; // an unfinished line, never holding a line feed
    QByteArray m_scratch; // look-ahead copy of the device's buffer
    QByteArray m_joined;  // the last line that had been unfinished
    bool m_dropping = false;
    qint64 m_droppedBytes = 0;
    int m_dropWarnings = 0;
    bool m_warnings = true;
};

// One thing the output reader hands to the GUI thread, in the order read.
struct OutputItem
{
    enum class Kind
    {
        Line,   // a parsed line
        TooLong // a line over the cap was dropped unread
    };
    Kind kind = Kind::Line;
    OutputLine line;
    qsizetype bytes = 0; // about what the item holds in memory
};

// Whether a line does nothing but add to the log: only such lines may be
// left out when the GUI thread does not keep up. Prompts, robot lists and
// every line that changes a connection's state are always kept.
bool isLogOnly(const OutputLine& line);

// The lines read off a child's output and not yet handled, between the
// reading thread and the GUI thread. Log lines are bounded by count and by
// size: past either bound the oldest go, and are counted. Everything else is
// bounded too, but kept: past that bound the reader waits for the GUI thread
// (a runner flooding prompts is held back by its pipe, as it always was).
class OutputQueue
{
public:
    struct Limits
    {
        qsizetype logLines = 8192; // what the log view keeps anyway
        qsizetype logBytes = 32 * 1024 * 1024;
        qsizetype keptItems = 256;
        qsizetype keptBytes = 32 * 1024 * 1024;
    };

    OutputQueue() = default;
    explicit OutputQueue(Limits limits) : m_limits(limits) {}

    // Adds an item; true when the GUI thread has to be told (it has not been
    // since it last began to take items).
    bool push(OutputItem&& item);
    // Blocks while the kept items are over their bound; false once stopped.
    bool waitForRoom();
    // Wakes waitForRoom() for good.
    void stop();

    // The GUI thread: starts taking items; later pushes tell it again.
    void beginTaking();
    // Takes the oldest item; dropped is the number of log lines left out
    // since the last call (they came before this item). False when empty.
    bool take(OutputItem& item, qint64& dropped);
    bool isEmpty() const;

private:
    Limits m_limits;
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<OutputItem> m_items;
    qsizetype m_logCount = 0;
    qsizetype m_logBytes = 0;
    qsizetype m_keptCount = 0;
    qsizetype m_keptBytes = 0;
    qint64 m_dropped = 0;
    bool m_told = false;
    bool m_stopped = false;
};

// Reads a child's standard output on a thread of its own, through a pipe
// that takes the place of QProcess's channel, and parses it into an
// OutputQueue. notify is called on the reading thread whenever the GUI thread
// has to be told that items wait.
class OutputReader
{
public:
    OutputReader(qsizetype maxLineBytes, std::function<void()> notify);
    ~OutputReader();

    // Before QProcess::start().
    void attach(QProcess& process);
    // After QProcess::start() returned: starts reading, when the child was
    // given the pipe. False when it was not (its output then comes through
    // the process's own channel).
    bool started();
    // The child has ended: stops the thread, then reads what is left in the
    // pipe, on the calling thread, into the queue. Idempotent.
    void finish();

    OutputQueue& queue() { return m_queue; }

private:
    void run();
    // Moves the complete lines of m_bytes into the queue; false when the
    // reader was stopped while it waited for room.
    bool takeLines(bool wait);

    class Bytes;
    std::unique_ptr<platform::OutputPipe> m_pipe;
    std::unique_ptr<Bytes> m_bytes;
    LineReader m_lines;
    OutputQueue m_queue;
    std::function<void()> m_notify;
    std::thread m_thread;
    bool m_finished = false;
};

// Copies a child's standard error to a logging category, at most
// bytesPerSecond a second; past that, what is left out is counted and said in
// one line when the second is over (at the next arrival, or by flush()).
class ErrorCopy
{
public:
    using Sink = std::function<void(const QString& text)>;
    ErrorCopy(qint64 bytesPerSecond, Sink sink) : m_budget(bytesPerSecond), m_sink(std::move(sink)) {}

    // now: milliseconds on a monotonic clock.
    void add(const QByteArray& bytes, qint64 now);
    // Says what was left out in a second that is over. True when a second
    // with left-out bytes is still running (call again when it is over).
    bool flush(qint64 now);
    // When the running second ends.
    qint64 secondEnds() const { return m_windowStart + 1000; }

private:
    qint64 m_budget;
    Sink m_sink;
    qint64 m_windowStart = -1;
    qint64 m_copied = 0;
    qint64 m_leftOut = 0;
};

} // namespace halvik::runner
