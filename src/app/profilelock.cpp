#include "app/profilelock.h"

#include "app/paths.h"
#include "platform/process.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSysInfo>

#include <system_error>

Q_LOGGING_CATEGORY(lcProfileLock, "halvik.profilelock")

QString ProfileLock::defaultPath()
{
    return halvik::paths::dataDir() + QStringLiteral("/tray.lock");
}

ProfileLock::ProfileLock(const QString& path) : m_lock(path)
{
    // Only a holder that no longer runs makes a lock stale, never its age: a
    // copy may run for weeks.
    m_lock.setStaleLockTime(0);
}

bool ProfileLock::take()
{
    QDir().mkpath(QFileInfo(m_lock.fileName()).absolutePath());
    return m_lock.tryLock(0);
}

void ProfileLock::startClaim()
{
    if (m_taking.valid())
        return;
    try {
        m_taking = std::async(std::launch::async, [this] { return take(); });
    } catch (const std::system_error&) {
        // claim() takes it on the caller's thread.
    }
}

bool ProfileLock::claim()
{
    // What is logged is logged here, on the caller's thread.
    if (m_taking.valid() ? m_taking.get() : take())
        return true;
    switch (m_lock.error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host;
        QString application;
        if (!m_lock.getLockInfo(&pid, &host, &application)) {
            // A lock file names its holder a moment after it is made; one
            // that names nobody long after was left by a copy killed in
            // between, and is never judged stale by its age: taken over.
            const QFileInfo file(m_lock.fileName());
            if (file.exists() &&
                file.lastModified().msecsTo(QDateTime::currentDateTime()) >= unreadableGraceMs) {
                qCWarning(lcProfileLock)
                    << "the profile lock" << m_lock.fileName() << "names no holder - taken over";
                QFile::remove(m_lock.fileName());
                if (take())
                    return true;
            }
        }
        // A lock left by a copy that no longer runs, which could not be taken
        // over because the folder cannot be written (a read-only profile):
        // nobody holds it, so it keeps nobody out.
        if (pid > 0 && host == QSysInfo::machineHostName() && !platform::processRunning(pid)) {
            qCWarning(lcProfileLock) << "the profile lock" << m_lock.fileName() << "was left by process"
                                     << pid
                                     << "which no longer runs and cannot be taken over - running without it";
            return true;
        }
        qCDebug(lcProfileLock) << "the profile is in use by process" << pid << "on" << host;
        return false;
    }
    case QLockFile::PermissionError:
    case QLockFile::UnknownError:
    case QLockFile::NoError:
        break;
    }
    qCWarning(lcProfileLock) << "cannot take the profile lock" << m_lock.fileName() << "- running without it";
    return true;
}
