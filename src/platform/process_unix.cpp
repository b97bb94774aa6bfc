#include "platform/process.h"

#include <QProcess>

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace platform {

QString executableName(const QString& baseName)
{
    return baseName;
}

void forceTerminate(qint64 pid)
{
    if (pid <= 0)
        return;
    // The child leads a process group of its own (prepareChild), which its
    // own children join unless they leave it on purpose: ending the group
    // ends them all. The group is gone once its leader has been waited for
    // and nothing else is left in it; the direct kill covers a child that
    // could not make its group.
    ::kill(-static_cast<pid_t>(pid), SIGKILL);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

void prepareChild(QProcess& process)
{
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
}

bool processRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    // EPERM: it runs, under another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace platform
