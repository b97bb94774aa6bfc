#include "platform/files.h"

#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace platform {

void keepRunningPastFileSizeLimit()
{
#ifdef SIGXFSZ
    // The write then fails with EFBIG, which the caller sees and reports.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
#endif
}

bool syncToDisk(int fd, const char** reason)
{
#ifdef Q_OS_WIN
    const bool ok = ::_commit(fd) == 0;
#else
    const bool ok = ::fsync(fd) == 0;
#endif
    if (!ok && reason)
        *reason = std::strerror(errno);
    return ok;
}

} // namespace platform
