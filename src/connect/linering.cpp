#include "connect/linering.h"

#include <algorithm>

LineRing::LineRing(int capacity) : m_lengths(std::size_t(std::max(capacity, 1)), 0) {}

void LineRing::append(QStringView line)
{
    const QByteArray utf8 = line.toUtf8();
    const qsizetype length = utf8.size();
    if (m_count == capacity())
        dropOldest();
    // A line that does not fit in the chunk being filled starts the next one;
    // one longer than a chunk gets a chunk of its own size.
    if (m_chunks.empty() || (m_chunks.back().size > 0 && m_chunks.back().size + length > chunkSize)) {
        if (!m_chunks.empty())
            seal(m_chunks.back());
        m_chunks.emplace_back();
        m_chunks.back().data.reserve(std::max(chunkSize, length));
    }
    Chunk& chunk = m_chunks.back();
    chunk.data.append(utf8);
    chunk.size += length;
    m_lengths[std::size_t((m_first + m_count) % capacity())] = quint32(length);
    ++m_count;
}

void LineRing::seal(Chunk& chunk)
{
    if (chunk.packed || chunk.size == 0)
        return;
    // The fastest level: most of what there is to gain, at a fraction of a
    // millisecond a chunk.
    QByteArray packed = qCompress(chunk.data, 1);
    // What compression allows for stays allocated unless given back.
    packed.squeeze();
    if (packed.size() < chunk.size) {
        chunk.data = std::move(packed);
        chunk.packed = true;
    } else {
        chunk.data.squeeze();
    }
}

void LineRing::dropOldest()
{
    if (m_count == 0)
        return;
    const quint32 length = lengthAt(0);
    // The line did not fit behind the one before it: it starts the next chunk.
    if (m_headOffset + length > m_chunks.front().size) {
        m_chunks.pop_front();
        m_headOffset = 0;
    }
    m_headOffset += length;
    m_first = (m_first + 1) % capacity();
    --m_count;
    ++m_dropped;
    if (m_count == 0) {
        m_chunks.clear();
        m_headOffset = 0;
    } else if (m_chunks.size() > 1 && m_headOffset >= m_chunks.front().size) {
        // Nothing of the first chunk is kept any more.
        m_chunks.pop_front();
        m_headOffset = 0;
    }
}

void LineRing::clear()
{
    m_dropped += m_count;
    m_count = 0;
    m_first = 0;
    m_chunks.clear();
    m_headOffset = 0;
}

QString LineRing::joined(qint64 from) const
{
    const int skip = int(std::clamp<qint64>(from - m_dropped, 0, m_count));
    qsizetype total = 0;
    for (int i = skip; i < m_count; ++i)
        total += lengthAt(i) + 1;
    QByteArray text;
    text.reserve(total);
    std::size_t chunk = 0;
    qsizetype offset = m_headOffset;
    QByteArray unpacked;
    const char* bytes = nullptr;
    const auto open = [&](std::size_t index) {
        const Chunk& c = m_chunks[index];
        if (c.packed) {
            unpacked = qUncompress(c.data);
            bytes = unpacked.constData();
        } else {
            bytes = c.data.constData();
        }
    };
    bool opened = false;
    for (int i = 0; i < m_count; ++i) {
        const quint32 length = lengthAt(i);
        if (offset + length > m_chunks[chunk].size) {
            ++chunk;
            offset = 0;
            opened = false;
        }
        if (i >= skip) {
            if (!opened) {
                open(chunk);
                opened = true;
            }
            if (i > skip)
                text.append('\n');
            text.append(bytes + offset, length);
        }
        offset += length;
    }
    return QString::fromUtf8(text);
}

qsizetype LineRing::bytes() const
{
    qsizetype total = qsizetype(m_lengths.size() * sizeof(quint32));
    for (const Chunk& chunk : m_chunks)
        total += chunk.data.capacity();
    return total;
}
