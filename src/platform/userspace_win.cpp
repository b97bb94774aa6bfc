#include "platform/userspace.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

namespace platform {

bool isPrivateFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString userRuntimeFolder()
{
    // %TEMP% lies in the user's profile, which only the user (and the
    // administrators) can write.
    const QString temp = QDir::tempPath();
    return isPrivateFolder(temp) ? temp : QString();
}

QString userIdentity()
{
    wchar_t name[256 + 1];
    DWORD size = sizeof name / sizeof name[0];
    QString user = GetUserNameW(name, &size) ? QString::fromWCharArray(name) : QStringLiteral("unknown");
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
        session = 0;
    return user + QLatin1Char('-') + QString::number(session);
}

} // namespace platform
