/*
 * Turns a bare program name into a path, with executableName() supplying the platform's file name
 * and QStandardPaths the search.
 */
#include "platform/process.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace platform {

QString findProgram(const QString& baseName)
{
    const QString name = executableName(baseName);
    const QString appDir = QCoreApplication::applicationDirPath();
    // Qt gives an empty folder while no QCoreApplication exists; then only PATH is searched.
    if (!appDir.isEmpty()) {
        const QString local = QStandardPaths::findExecutable(name, {appDir});
        if (!local.isEmpty())
            return local;
    }
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? name : onPath;
}

} // namespace platform
