#pragma once

#include <QByteArray>
#include <QIODevice>

#include <cstring>

// A sequential read-only device that hands out exactly what was fed into it,
// like a child's standard output arriving in pieces.
class FeedDevice : public QIODevice
{
public:
    FeedDevice() { open(QIODevice::ReadOnly); }

    void feed(const QByteArray& bytes) { m_pending.append(bytes); }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_pending.size() + QIODevice::bytesAvailable(); }
    bool canReadLine() const override { return m_pending.contains('\n') || QIODevice::canReadLine(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, m_pending.size());
        if (n > 0)
            std::memcpy(data, m_pending.constData(), static_cast<size_t>(n));
        m_pending.remove(0, static_cast<qsizetype>(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_pending;
};
