#include "runner/credentialwriter.h"

#include "app/paths.h"
#include "platform/files.h"

#include <QDir>
#include <QMetaObject>

#include <chrono>
#include <vector>

// m_thread is declared last, so the mutex, conditions and flags that run() uses exist before the
// thread starts.
CredentialWriter::CredentialWriter(QObject* parent) : QObject(parent), m_thread([this] { run(); })
{
    // A file-size limit must make a save fail, not end the program.
    platform::keepRunningPastFileSizeLimit();
}

CredentialWriter::~CredentialWriter()
{
    // A change asked for is never dropped for want of time: a save of a
    // large file can take many seconds.
    finish(-1);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CredentialWriter::removeWorkspace(const QString& address)
{
    enqueue(CredentialStore::removal(address));
}

void CredentialWriter::forgetRobot(const QString& address, const QString& robotId)
{
    enqueue(CredentialStore::robotRemoval(address, robotId));
}

void CredentialWriter::readWorkspaces()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_read = true;
    }
    m_wake.notify_all();
}

QList<CredentialEntry> CredentialWriter::takeWorkspaces()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A result already handed over by the queued call also ends the wait, and the file is then
    // read here.
    m_idle.wait(lock, [this] { return m_readResult || (!m_read && !m_reading); });
    if (!m_readResult) {
        lock.unlock();
        return CredentialStore::readWorkspaces();
    }
    std::optional<QList<CredentialEntry>> result;
    result.swap(m_readResult);
    return *std::move(result);
}

void CredentialWriter::enqueue(CredentialStore::Change change)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changes.push_back(std::move(change));
    }
    m_wake.notify_all();
}

void CredentialWriter::retryFailed()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Without this, a retry would run an edit with nothing to apply.
        if (m_failed == 0)
            return;
        m_retry = true;
    }
    m_wake.notify_all();
}

bool CredentialWriter::idleLocked() const
{
    return !m_busy && !m_retry && !m_read && m_changes.size() == static_cast<std::size_t>(m_failed);
}

bool CredentialWriter::isIdle() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return idleLocked();
}

bool CredentialWriter::finish(int msecs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (msecs < 0) {
        m_idle.wait(lock, [this] { return idleLocked(); });
        return true;
    }
    return m_idle.wait_for(lock, std::chrono::milliseconds(msecs), [this] { return idleLocked(); });
}

void CredentialWriter::postIdle()
{
    // Delivered on this object's thread; posted events die with the object.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isIdle())
                Q_EMIT idle();
        },
        Qt::QueuedConnection);
}

int CredentialWriter::failedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

void CredentialWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Failed changes alone wait for a new one.
        m_wake.wait(lock, [this] {
            return m_stop || m_retry || m_read || m_changes.size() > static_cast<std::size_t>(m_failed);
        });
        if (m_stop)
            return;
        // Changes first: a read asked for after them sees them.
        if (!m_retry && m_changes.size() == static_cast<std::size_t>(m_failed)) {
            m_read = false;
            m_busy = true;
            m_reading = true;
            lock.unlock();
            const QList<CredentialEntry> entries = CredentialStore::readWorkspaces();
            lock.lock();
            m_readResult = entries;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    std::optional<QList<CredentialEntry>> result;
                    {
                        std::lock_guard<std::mutex> guard(m_mutex);
                        result.swap(m_readResult);
                    }
                    // Taken already with takeWorkspaces().
                    if (result)
                        Q_EMIT workspacesRead(*result);
                },
                Qt::QueuedConnection);
            m_reading = false;
            m_busy = false;
            m_idle.notify_all();
            postIdle();
            continue;
        }
        const std::vector<CredentialStore::Change> batch(m_changes.begin(), m_changes.end());
        m_busy = true;
        m_retry = false;
        lock.unlock();

        QString reason;
        const CredentialStore::Outcome outcome = CredentialStore::edit(
            [&batch](YAML::Node& document) {
                bool changed = false;
                for (const CredentialStore::Change& change : batch)
                    changed = change(document) || changed;
                return changed;
            },
            &reason);
        const bool failed = outcome == CredentialStore::Outcome::Failed;

        lock.lock();
        m_busy = false;
        if (failed) {
            m_failed = static_cast<int>(batch.size());
        } else {
            m_changes.erase(m_changes.begin(), m_changes.begin() + static_cast<std::ptrdiff_t>(batch.size()));
            m_failed = 0;
        }
        const bool allDone = m_changes.empty();
        m_idle.notify_all();
        lock.unlock();
        // Delivered on this object's thread; posted events die with the object.
        if (failed) {
            const QString path = QDir::toNativeSeparators(halvik::paths::credentialsYaml());
            QMetaObject::invokeMethod(
                this, [this, path, reason] { Q_EMIT saveFailed(path, reason); }, Qt::QueuedConnection);
        } else if (allDone) {
            QMetaObject::invokeMethod(
                this, [this] { Q_EMIT saved(); }, Qt::QueuedConnection);
        }
        postIdle();
        lock.lock();
    }
}
