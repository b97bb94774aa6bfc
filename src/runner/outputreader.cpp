#include "runner/outputreader.h"

#include "platform/memory.h"
#include "platform/outputpipe.h"

#include <QLoggingCategory>
#include <QProcess>

#include <algorithm>
#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcRunner)

namespace halvik::runner {

bool LineReader::takeLine(QIODevice& device, QByteArrayView& line)
{
    for (;;) {
        if (m_dropping) {
            // The rest of a line over the cap goes unread, up to its line feed.
            m_scratch.resize(64 * 1024);
            const qint64 peeked = device.peek(m_scratch.data(), m_scratch.size());
            if (peeked <= 0)
                return false;
            const void* end = std::memchr(m_scratch.constData(), '\n', size_t(peeked));
            const qint64 length = end ? static_cast<const char*>(end) - m_scratch.constData() + 1 : peeked;
            device.skip(length);
            m_droppedBytes += end ? length - 1 : length;
            if (end) {
                if (m_warnings)
                    qCDebug(lcRunner) << "The dropped output line had" << m_droppedBytes << "bytes";
                m_dropping = false;
                m_droppedBytes = 0;
            }
            continue;
        }

        // Looks ahead in growing steps, so that an ordinary short line costs
        // one small copy, and never further than the cap allows.
        qsizetype window = 256;
        for (;;) {
            const qsizetype room = m_maxBytes - m_partial.size();
            const qsizetype want = std::min(window, room);
            if (m_scratch.size() < want)
                m_scratch.resize(want);
            const qint64 peeked = device.peek(m_scratch.data(), want);
            if (peeked <= 0)
                return false;
            const void* end = std::memchr(m_scratch.constData(), '\n', size_t(peeked));
            if (end) {
                const qsizetype length = static_cast<const char*>(end) - m_scratch.constData() + 1;
                device.skip(length);
                if (m_partial.isEmpty()) {
                    line = QByteArrayView(m_scratch.constData(), length);
                } else {
                    m_partial.append(m_scratch.constData(), length);
                    m_joined = std::move(m_partial);
                    m_partial = QByteArray();
                    line = m_joined;
                }
                return true;
            }
            if (peeked < want) {
                // All there is for now: keep it here rather than in the
                // device, where it would be searched again at every arrival.
                m_partial.append(m_scratch.constData(), peeked);
                device.skip(peeked);
                return false;
            }
            if (want == room) {
                // Over the cap without a line feed: drop the line whole.
                device.skip(peeked);
                m_droppedBytes = m_partial.size() + peeked;
                m_partial = QByteArray();
                m_dropping = true;
                if (m_warnings)
                    qCWarning(lcRunner) << "Dropping an output line longer than" << m_maxBytes << "bytes";
                m_dropWarnings += 1;
                break;
            }
            window *= 2;
        }
    }
}

void LineReader::reset()
{
    m_partial = QByteArray();
    m_dropping = false;
    m_droppedBytes = 0;
}

void LineReader::trim()
{
    constexpr qsizetype kept = 64 * 1024;
    if (m_scratch.capacity() > kept)
        m_scratch = QByteArray();
    if (m_joined.capacity() > kept)
        m_joined = QByteArray();
}

bool isLogOnly(const OutputLine& line)
{
    const QString& status = line.status;
    if (status == QLatin1String("connecting"))
        return line.level != QLatin1String("error");
    return status != QLatin1String("waiting_input") && status != QLatin1String("waiting_selection") &&
           status != QLatin1String("logged_in") && status != QLatin1String("connected") &&
           status != QLatin1String("already_connected");
}

namespace {

bool isLogItem(const OutputItem& item)
{
    return item.kind == OutputItem::Kind::Line && isLogOnly(item.line);
}

} // namespace

bool OutputQueue::push(OutputItem&& item)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (isLogItem(item)) {
        m_logCount += 1;
        m_logBytes += item.bytes;
        // The oldest log lines go first; what else waits stays, in its place.
        auto it = m_items.begin();
        while ((m_logCount > m_limits.logLines || m_logBytes > m_limits.logBytes) && it != m_items.end()) {
            if (isLogItem(*it)) {
                m_logCount -= 1;
                m_logBytes -= it->bytes;
                m_dropped += 1;
                it = m_items.erase(it);
            } else {
                ++it;
            }
        }
        if (m_logCount > m_limits.logLines || m_logBytes > m_limits.logBytes) {
            // Over the bound on its own (a line larger than all of it).
            m_logCount -= 1;
            m_logBytes -= item.bytes;
            m_dropped += 1;
            return false;
        }
    } else {
        m_keptCount += 1;
        m_keptBytes += item.bytes;
    }
    m_items.push_back(std::move(item));
    return !std::exchange(m_told, true);
}

bool OutputQueue::waitForRoom()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_room.wait(lock, [this] {
        return m_stopped || (m_keptCount < m_limits.keptItems && m_keptBytes < m_limits.keptBytes);
    });
    return !m_stopped;
}

void OutputQueue::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_room.notify_all();
}

void OutputQueue::beginTaking()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_told = false;
}

bool OutputQueue::take(OutputItem& item, qint64& dropped)
{
    bool roomMade = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dropped = std::exchange(m_dropped, 0);
        if (m_items.empty())
            return false;
        item = std::move(m_items.front());
        m_items.pop_front();
        if (isLogItem(item)) {
            m_logCount -= 1;
            m_logBytes -= item.bytes;
        } else {
            m_keptCount -= 1;
            m_keptBytes -= item.bytes;
            roomMade = true;
        }
    }
    if (roomMade)
        m_room.notify_all();
    return true;
}

bool OutputQueue::isEmpty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_items.empty() && m_dropped == 0;
}

// The bytes read off the pipe and not yet cut into lines, as a device that
// LineReader can take lines from.
class OutputReader::Bytes : public QIODevice
{
public:
    Bytes() { open(QIODevice::ReadOnly); }
    void append(const char* data, qint64 size) { m_data.append(data, qsizetype(size)); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_data.size() - m_offset + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_data.size() - m_offset);
        if (n > 0)
            std::memcpy(data, m_data.constData() + m_offset, size_t(n));
        m_offset += n;
        if (m_offset == m_data.size()) {
            m_data.clear();
            m_offset = 0;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qsizetype m_offset = 0;
};

OutputReader::OutputReader(qsizetype maxLineBytes, std::function<void()> notify)
    : m_pipe(std::make_unique<platform::OutputPipe>(platform::OutputPipe::Channel::StandardOutput)),
      m_bytes(std::make_unique<Bytes>()), m_lines(maxLineBytes), m_notify(std::move(notify))
{}

OutputReader::~OutputReader()
{
    m_pipe->interrupt();
    m_queue.stop();
    if (m_thread.joinable())
        m_thread.join();
}

void OutputReader::attach(QProcess& process)
{
    m_pipe->attach(process);
}

bool OutputReader::started()
{
    m_pipe->started();
    if (!m_pipe->isOpen())
        return false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void OutputReader::run()
{
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = m_pipe->read(buffer.data(), buffer.size());
        if (n <= 0)
            break;
        m_bytes->append(buffer.constData(), n);
        if (!takeLines(true))
            break;
    }
}

bool OutputReader::takeLines(bool wait)
{
    OutputLine line;
    for (;;) {
        QByteArrayView bytes;
        const bool taken = m_lines.takeLine(*m_bytes, bytes);
        const bool parsed = taken && readOutputLine(bytes, line);
        for (int dropped = m_lines.takeDropped(); dropped > 0; --dropped) {
            OutputItem item;
            item.kind = OutputItem::Kind::TooLong;
            if (m_queue.push(std::move(item)))
                m_notify();
        }
        if (!taken)
            break;
        if (!parsed)
            continue;
        OutputItem item;
        item.line = std::move(line);
        line = OutputLine();
        const bool logOnly = isLogOnly(item.line);
        if (logOnly)
            item.line.object = QJsonObject(); // only a robot list needs it
        const OutputLine& l = item.line;
        item.bytes =
            2 * (l.status.size() + l.level.size() + l.time.size() + l.msg.size() + l.workspace.size()) +
            (logOnly ? 0 : bytes.size()) + qsizetype(sizeof(OutputItem));
        if (m_queue.push(std::move(item)))
            m_notify();
        if (!logOnly && wait && !m_queue.waitForRoom())
            return false;
    }
    m_lines.trim();
    return true;
}

void OutputReader::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_pipe->interrupt();
    m_queue.stop();
    if (m_thread.joinable())
        m_thread.join();
    // What the child wrote last is still in the pipe: read here, at once, so
    // that it is handled before the child's end is reported.
    // Bounded, in case a process that inherited the pipe goes on writing.
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (int reads = 0; reads < 64; ++reads) {
        const qint64 n = m_pipe->readNow(buffer.data(), buffer.size());
        if (n <= 0)
            break;
        m_bytes->append(buffer.constData(), n);
        takeLines(false);
    }
    takeLines(false);
}

void ErrorCopy::add(const QByteArray& bytes, qint64 now)
{
    flush(now);
    if (m_windowStart < 0 || now >= m_windowStart + 1000) {
        m_windowStart = now;
        m_copied = 0;
    }
    const qint64 room = std::max<qint64>(0, m_budget - m_copied);
    if (room >= bytes.size()) {
        m_copied += bytes.size();
        m_sink(QString::fromUtf8(bytes));
        return;
    }
    if (room > 0) {
        // Cut at a character's start, so that no half character is shown.
        qsizetype cut = qsizetype(room);
        while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0u) == 0x80u)
            --cut;
        m_copied += cut;
        if (cut > 0)
            m_sink(QString::fromUtf8(bytes.constData(), cut));
        m_leftOut += bytes.size() - cut;
    } else {
        m_leftOut += bytes.size();
    }
}

bool ErrorCopy::flush(qint64 now)
{
    if (m_leftOut == 0)
        return false;
    if (now < m_windowStart + 1000)
        return true;
    m_sink(QStringLiteral("(%1 bytes of standard error left out)").arg(std::exchange(m_leftOut, 0)));
    return false;
}

} // namespace halvik::runner
