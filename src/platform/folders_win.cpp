#include "platform/folders.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

QString localAppDataDir()
{
    // The variable first: it is what the runner and the user's own tools see.
    const QString fromEnvironment = qEnvironmentVariable("LOCALAPPDATA");
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment))
        return QDir::fromNativeSeparators(fromEnvironment);
    const QString known = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return known.isEmpty() ? QDir::homePath() + QStringLiteral("/AppData/Local") : known;
}

} // namespace platform
