#include "platform/userspace.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool isPrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st;
    // lstat: a link could be changed under us to point anywhere.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString userRuntimeFolder()
{
    const QString uid = QString::number(::geteuid());
    const QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(session))
        return session;
    // A session without the variable (su, ssh, cron) of a user who is also
    // logged in elsewhere still finds the folder the desktop session uses.
    const QString logind = QStringLiteral("/run/user/") + uid;
    if (isPrivateFolder(logind))
        return logind;
    // A folder of our own in the shared temporary folder; one that another
    // user made first under this name is not ours and not used.
    const QString own = QDir::tempPath() + QStringLiteral("/halvik-runtime-") + uid;
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    return isPrivateFolder(own) ? own : QString();
}

QString userIdentity()
{
    return QStringLiteral("uid-") + QString::number(::geteuid());
}

} // namespace platform
