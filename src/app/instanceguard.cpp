#include "app/instanceguard.h"

#include <QCryptographicHash>

const char* const InstanceGuard::applicationKey = "Tq8HnW3zRkP5vYc2LmD7xB4sGf9JwN6a";

QString InstanceGuard::deriveKey(const QString& key, const QString& salt)
{
    QByteArray data = key.toUtf8();
    data.append(salt.toUtf8());
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

InstanceGuard::InstanceGuard(const QString& key)
    : m_key(key), m_lockKey(deriveKey(key, QStringLiteral("_lckPartRef"))),
      m_memoryKey(deriveKey(key, QStringLiteral("_blobSpaceTag"))), m_memory(m_memoryKey),
      m_lock(m_lockKey, 1, QSystemSemaphore::Open)
{
    // On Unix a segment left behind by a crashed holder survives until someone
    // attaches and detaches it as the last user; doing so here clears it.
    m_lock.acquire();
    {
        QSharedMemory fix(m_memoryKey);
        fix.attach();
    }
    m_lock.release();
}

InstanceGuard::~InstanceGuard()
{
    release();
}

bool InstanceGuard::otherInstanceRunning()
{
    if (m_memory.isAttached())
        return false;
    m_lock.acquire();
    bool attached = m_memory.attach();
    if (attached) {
        m_memory.detach();
        // Detaching the last attachment removes the segment. One that is gone
        // now had no holder: a copy that crashed left it, or the system gave
        // another key's leftover segment the same number. Only a segment
        // that outlives this look has a running copy behind it.
        attached = m_memory.attach();
        if (attached)
            m_memory.detach();
    }
    m_lock.release();
    return attached;
}

bool InstanceGuard::claim()
{
    // Twice at most: the system number of a newly made key can name a
    // segment left without a holder, which the second look clears.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (otherInstanceRunning())
            return false;
        m_lock.acquire();
        const bool created = m_memory.create(8);
        const bool taken = !created && m_memory.error() == QSharedMemory::AlreadyExists;
        m_lock.release();
        if (created)
            return true;
        if (!taken)
            break;
    }
    release();
    return false;
}

void InstanceGuard::release()
{
    m_lock.acquire();
    if (m_memory.isAttached())
        m_memory.detach();
    m_lock.release();
}
