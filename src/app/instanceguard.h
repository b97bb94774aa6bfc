#pragma once

#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>

// Keeps a user from running two copies of the tray program. A shared-memory
// segment named from the application key exists while one copy runs; the
// system removes it when that copy ends, however it ends. A system semaphore
// serialises every attach, create and detach between processes.
class InstanceGuard
{
public:
    explicit InstanceGuard(const QString& key);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // True when this process is now the only instance and may run.
    bool claim();
    bool otherInstanceRunning();
    void release();

    QString lockKey() const { return m_lockKey; }
    QString memoryKey() const { return m_memoryKey; }

    // SHA-1 of key + salt (UTF-8), as 40 lower-case hex digits.
    static QString deriveKey(const QString& key, const QString& salt);

    static const char* const applicationKey;

private:
    const QString m_key;
    const QString m_lockKey;
    const QString m_memoryKey;
    QSharedMemory m_memory;
    QSystemSemaphore m_lock;
};
