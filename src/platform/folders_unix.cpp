#include "platform/folders.h"

#include <QDir>

namespace platform {

QString localAppDataDir()
{
    return QDir::homePath() + QStringLiteral("/AppData/Local");
}

} // namespace platform
