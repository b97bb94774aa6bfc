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

// Ends a child started with prepareChild() at once, with every process it
// started, without giving them a chance to clean up: on Windows the child's
// job object is ended (with "taskkill /F /T /pid ID" for a child that has
// none), elsewhere SIGKILL goes to the child's process group. The child must
// not have been waited for yet (its QProcess still gives its id), so that the
// id cannot name another process or group.
void forceTerminate(qint64 pid);

// Whether a process with this id runs on this machine now.
bool processRunning(qint64 pid);

// Sets up a child before it starts. On Windows the child runs in a job
// object of its own that ends the whole tree when it is ended or when the
// tray program ends, however that happens. On Unix the child leads a process
// group of its own, which forceTerminate() ends whole; on Linux the child
// also gets SIGKILL when the tray program dies, so a crashed or killed tray
// leaves no runner connected; the child's own children are not reached that
// way.
void prepareChild(QProcess& process);

} // namespace platform
