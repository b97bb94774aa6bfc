#include "app/instanceguard.h"

#include "platform/userspace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcInstance, "halvik.instance")

QString InstanceGuard::key(const QString& identity, const QString& profile)
{
    QByteArray data = identity.toUtf8();
    data.append('\0');
    QString path = QDir::cleanPath(QDir::fromNativeSeparators(profile));
    if (QDir::isRelativePath(path))
        path = QDir::cleanPath(QDir::current().absoluteFilePath(path));
#ifdef Q_OS_WIN
    // One folder whatever the case of its name.
    path = path.toLower();
#endif
    data.append(path.toUtf8());
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().left(16));
}

InstanceGuard::InstanceGuard(const QString& profile) : InstanceGuard(platform::userRuntimeFolder(), profile)
{}

InstanceGuard::InstanceGuard(const QString& folder, const QString& profile)
    : m_lock(folder.isEmpty() ? QString()
                              : folder + QStringLiteral("/halvik-tray-") +
                                    key(platform::userIdentity(), profile) + QStringLiteral(".lock"))
{
    // Only a holder that no longer runs makes the lock stale, never its age.
    m_lock.setStaleLockTime(0);
    const QString name = QStringLiteral("halvik-tray-") + key(platform::userIdentity(), profile);
#ifdef Q_OS_WIN
    // A named pipe; its access list admits this user only (the server's
    // UserAccessOption), and the name carries the user and the session.
    m_serverName = name;
#else
    // A socket in the private folder, reached by its full path, never in the
    // shared temporary folder where another user could take the name first.
    m_serverName =
        folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name + QStringLiteral(".socket");
#endif
}

bool InstanceGuard::claim()
{
    if (m_lock.isLocked())
        return true;
    if (m_lock.fileName().isEmpty()) {
        qCWarning(lcInstance)
            << "no folder of this user's own to keep the instance lock in - running without it";
        return true;
    }
    if (m_lock.tryLock(0))
        return true;
    if (m_lock.error() == QLockFile::LockFailedError) {
        qCDebug(lcInstance) << "another copy holds" << m_lock.fileName();
        return false;
    }
    qCWarning(lcInstance) << "cannot take the instance lock" << m_lock.fileName() << "- running without it";
    return true;
}

void InstanceGuard::release()
{
    if (m_lock.isLocked())
        m_lock.unlock();
}
