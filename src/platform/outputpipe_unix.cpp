/*
 * Carries a child's output to a reading thread through one pipe, with a second pipe to wake that
 * thread. attach() makes both and leaves a modifier that puts the writing end on the child's
 * channel between fork and exec; started() then drops the parent's copy. read() polls both pipes,
 * so either output or interrupt() ends its wait.
 */
#include "platform/outputpipe.h"

#include <QLoggingCategory>
#include <QProcess>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcOutputPipe, "halvik.process.pipe")

namespace platform {

struct OutputPipe::Private
{
    int target = STDOUT_FILENO;
    int readEnd = -1;
    int writeEnd = -1;
    // Written once to wake a waiting read; both ends close on exec.
    int wake[2] = {-1, -1};
    std::atomic<bool> interrupted{false};
};

namespace {

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool makePipe(int fds[2])
{
#ifdef Q_OS_LINUX
    return ::pipe2(fds, O_CLOEXEC) == 0;
#else
    if (::pipe(fds) != 0)
        return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
#endif
}

} // namespace

OutputPipe::OutputPipe(Channel channel) : d(new Private)
{
    d->target = channel == Channel::StandardError ? STDERR_FILENO : STDOUT_FILENO;
}

OutputPipe::~OutputPipe()
{
    closeFd(d->readEnd);
    closeFd(d->writeEnd);
    closeFd(d->wake[0]);
    closeFd(d->wake[1]);
    delete d;
}

bool OutputPipe::attach(QProcess& process)
{
    int fds[2];
    if (!makePipe(fds) || !makePipe(d->wake)) {
        qCWarning(lcOutputPipe) << "cannot make a pipe:" << strerror(errno);
        return false;
    }
    d->readEnd = fds[0];
    d->writeEnd = fds[1];
    const int writeEnd = d->writeEnd;
    const int target = d->target;
    // Runs in the child after QProcess has set up its standard channels:
    // this pipe replaces one of them. dup2 leaves the new descriptor open
    // across exec; every other copy closes there.
    const std::function<void()> before = process.childProcessModifier();
    // Setting a modifier replaces the one already there, so the new one calls the old first;
    // otherwise the process group from prepareChild() would be lost.
    process.setChildProcessModifier([before, writeEnd, target] {
        if (before)
            before();
        if (::dup2(writeEnd, target) < 0)
            ::_exit(127);
    });
    return true;
}

void OutputPipe::started()
{
    closeFd(d->writeEnd);
}

bool OutputPipe::isOpen() const
{
    return d->readEnd >= 0;
}

qint64 OutputPipe::read(char* data, qint64 size)
{
    for (;;) {
        if (d->interrupted.load() || d->readEnd < 0)
            return -1;
        pollfd fds[2] = {{d->readEnd, POLLIN, 0}, {d->wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Looked at before the output, so an interruption wins when both are ready. The byte is
        // never taken out.
        if (fds[1].revents != 0 || d->interrupted.load())
            return -1;
        // Any event counts, not just POLLIN: once the last writer is gone, poll may report POLLHUP
        // alone, and the read below must run to return 0.
        if (fds[0].revents == 0)
            continue;
        const ssize_t n = ::read(d->readEnd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 ? -1 : qint64(n);
    }
}

// Does not look at the interrupted flag, so output still in the pipe can be drained after
// interrupt().
qint64 OutputPipe::readNow(char* data, qint64 size)
{
    if (d->readEnd < 0)
        return -1;
    for (;;) {
        pollfd fd = {d->readEnd, POLLIN, 0};
        const int ready = ::poll(&fd, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready < 0 ? -1 : 0;
        const ssize_t n = ::read(d->readEnd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 ? -1 : qint64(n);
    }
}

void OutputPipe::interrupt()
{
    // The flag is set before the byte is written, so a reader already past its check of the flag
    // still finds the byte when it polls.
    if (d->interrupted.exchange(true))
        return;
    if (d->wake[1] >= 0) {
        const char byte = 1;
        while (::write(d->wake[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

} // namespace platform
