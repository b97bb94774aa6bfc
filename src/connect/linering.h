#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <deque>
#include <vector>

// The newest lines of a log, kept compact: UTF-8 in chunks, each chunk
// compressed once it is full. A text document holds two bytes a character and
// its block and layout records besides; log lines repeat themselves a lot and
// shrink to a fraction of their UTF-8. Lines are numbered from the first one
// ever added, so a position taken before lines were dropped can still be found
// afterwards.
//
// A line never spans two chunks, and a chunk is freed as soon as its last line
// is dropped.
class LineRing
{
public:
    explicit LineRing(int capacity);

    // Adds one line (no line breaks in it), dropping the oldest when full.
    void append(QStringView line);
    void clear();

    int size() const { return m_count; }
    int capacity() const { return int(m_lengths.size()); }
    // The number of the oldest line kept, and the number the next line gets.
    qint64 firstNumber() const { return m_dropped; }
    qint64 endNumber() const { return m_dropped + m_count; }

    // The lines from number `from` (at least firstNumber()) to the newest,
    // joined by '\n'.
    QString joined(qint64 from) const;
    QString joined() const { return joined(m_dropped); }
    // Bytes held, for tests and figures.
    qsizetype bytes() const;

    static constexpr qsizetype chunkSize = 32 * 1024;

private:
    struct Chunk
    {
        QByteArray data; // the UTF-8 text, or compressed once the chunk is full
        qsizetype size = 0;
        bool packed = false;
    };
    void dropOldest();
    void seal(Chunk& chunk);
    quint32 lengthAt(int index) const { return m_lengths[std::size_t((m_first + index) % capacity())]; }

    std::deque<Chunk> m_chunks;     // oldest first; only the last one grows
    qsizetype m_headOffset = 0;     // where the oldest line starts in the first chunk
    std::vector<quint32> m_lengths; // UTF-8 length of each line, a ring
    int m_first = 0;                // index in m_lengths of the oldest line
    int m_count = 0;
    qint64 m_dropped = 0;
};
