#include "platform/process.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <QStringList>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace platform {

QString executableName(const QString& baseName)
{
#ifdef Q_OS_WIN
    return baseName + QStringLiteral(".exe");
#else
    return baseName;
#endif
}

QString findProgram(const QString& baseName)
{
    const QString name = executableName(baseName);
    const QString appDir = QCoreApplication::applicationDirPath();
    if (!appDir.isEmpty()) {
        const QString local = QStandardPaths::findExecutable(name, {appDir});
        if (!local.isEmpty())
            return local;
    }
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? name : onPath;
}

void forceTerminate(qint64 pid)
{
    if (pid <= 0)
        return;
#ifdef Q_OS_WIN
    // /T takes the children the process started along with it.
    QProcess::execute(QStringLiteral("taskkill"), {QStringLiteral("/F"), QStringLiteral("/T"),
                                                   QStringLiteral("/pid"), QString::number(pid)});
#else
    // The child leads a process group of its own (prepareChild), which its
    // own children join unless they leave it on purpose: ending the group
    // ends them all. The group is gone once its leader has been waited for
    // and nothing else is left in it; the direct kill covers a child that
    // could not make its group.
    ::kill(-static_cast<pid_t>(pid), SIGKILL);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

void prepareChild(QProcess& process)
{
#ifdef Q_OS_UNIX
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        // A group of its own, so that stopping the child reaches whatever it
        // started; this also keeps a terminal's Ctrl+C for the tray program,
        // which then stops its children itself.
        ::setpgid(0, 0);
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died between fork and prctl; then nobody would
        // send the signal, so end now.
        if (::getppid() != parent)
            ::_exit(1);
#else
        Q_UNUSED(parent);
#endif
    });
#else
    Q_UNUSED(process);
#endif
}

bool processRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
#ifdef Q_OS_WIN
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
#else
    // EPERM: it runs, under another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

} // namespace platform
