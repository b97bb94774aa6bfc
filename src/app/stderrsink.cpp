#include "app/stderrsink.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace stderrsink {

namespace {

// Never destroyed: the writer may still be waiting in a write while the
// program exits, and must not find its state gone.
struct Backlog
{
    std::mutex mutex;
    std::condition_variable arrived;
    std::condition_variable written;
    QByteArray pending;
    qsizetype inFlight = 0; // what the writer took and is writing now
    qint64 dropped = 0;
    bool writing = false;
    // The writer starts with the first message: most runs log nothing, and
    // a thread started at launch would only hold up the first window.
    bool writerStarted = false;
};
Backlog* g_backlog = nullptr;

// Straight to the descriptor, not through the C library's stream: its lock
// would be held by a write that waits, and the exit flushes every stream.
void writeAll(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
#ifdef Q_OS_WIN
        const int wrote = ::_write(2, data, unsigned(qMin<qsizetype>(left, 1 << 20)));
        if (wrote <= 0)
            return;
#else
        const ssize_t wrote = ::write(2, data, std::size_t(left));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return; // closed or broken: nobody is reading
#endif
        data += wrote;
        left -= wrote;
    }
}

void writer(Backlog* backlog)
{
    for (;;) {
        QByteArray chunk;
        qint64 dropped = 0;
        {
            std::unique_lock<std::mutex> lock(backlog->mutex);
            backlog->arrived.wait(lock,
                                  [backlog] { return !backlog->pending.isEmpty() || backlog->dropped; });
            chunk.swap(backlog->pending);
            dropped = std::exchange(backlog->dropped, 0);
            backlog->inFlight = chunk.size();
            backlog->writing = true;
        }
        if (dropped > 0)
            chunk += "[" + QByteArray::number(dropped) +
                     " bytes of messages dropped: standard error did not take them in time]\n";
        writeAll(chunk);
        {
            const std::lock_guard<std::mutex> lock(backlog->mutex);
            backlog->writing = false;
            backlog->inFlight = 0;
        }
        backlog->written.notify_all();
    }
}

QByteArray printable(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            kept += c;
    }
    return kept.toLocal8Bit();
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QByteArray line = printable(qFormatLogMessage(type, context, message));
    line += '\n';
    if (type == QtFatalMsg) {
        // The program ends right after this: the message must get out.
        flush(500);
        writeAll(line);
        return;
    }
    Backlog* backlog = g_backlog;
    bool noWriter = false;
    {
        const std::lock_guard<std::mutex> lock(backlog->mutex);
        if (!backlog->writerStarted) {
            try {
                std::thread(writer, backlog).detach();
                backlog->writerStarted = true;
            } catch (const std::system_error&) {
                noWriter = true;
            }
        }
        if (!noWriter) {
            if (backlog->inFlight + backlog->pending.size() + line.size() > maxBacklog)
                backlog->dropped += line.size();
            else
                backlog->pending += line;
        }
    }
    if (noWriter) {
        // No thread to be had: this message is written here and now, and
        // the next one tries again.
        writeAll(line);
        return;
    }
    backlog->arrived.notify_one();
}

void flushAtExit()
{
    flush(500);
}

} // namespace

void install()
{
    if (g_backlog)
        return;
    g_backlog = new Backlog;
    qInstallMessageHandler(handle);
    std::atexit(flushAtExit);
}

bool flush(int msecs)
{
    Backlog* backlog = g_backlog;
    if (!backlog)
        return true;
    std::unique_lock<std::mutex> lock(backlog->mutex);
    return backlog->written.wait_for(lock, std::chrono::milliseconds(msecs), [backlog] {
        return backlog->pending.isEmpty() && !backlog->dropped && !backlog->writing;
    });
}

} // namespace stderrsink
