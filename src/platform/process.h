#pragma once

#include <QString>
#include <QtGlobal>

class QProcess;

namespace platform {

// The file name of one of the product's programs on this platform:
// "halvik-pavrel.exe" on Windows, "halvik-pavrel" elsewhere.
QString executableName(const QString& baseName);

// Finds a program by bare file name the way the product expects: the tray
// program's own folder first, then PATH. Returns the bare name when nothing is
// found, so that starting it fails the ordinary way.
QString findProgram(const QString& baseName);

// Ends a process by id at once, without giving it a chance to clean up:
// "taskkill /F /pid ID" on Windows (waited for), SIGKILL elsewhere.
void forceTerminate(qint64 pid);

// Sets up a child before it starts. On Linux the child gets SIGKILL when the
// tray program dies, so a crashed or killed tray leaves no runner connected.
void prepareChild(QProcess& process);

} // namespace platform
