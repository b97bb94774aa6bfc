/*
 * Takes the home folder from Qt; settleHome() only checks it, setting no variable.
 */
#include "platform/home.h"

#include <QDir>

namespace platform {

QString homeFolder()
{
    return QDir::homePath();
}

QString homeFolderFrom(const QByteArray& home, const QByteArray& passwordHome)
{
    Q_UNUSED(passwordHome);
    // Cleaning drops a trailing slash: "C:/Users/Ann/" gives "C:/Users/Ann".
    return home.isEmpty() ? QString() : QDir::cleanPath(QString::fromLocal8Bit(home));
}

bool settleHome()
{
    return !homeFolder().isEmpty();
}

} // namespace platform
