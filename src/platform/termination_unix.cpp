/*
 * Carries a Unix signal from its handler into the Qt event loop through a pipe. The handler writes
 * the signal number as one byte, the notifier wakes onWakeUp(), and that drains the pipe and emits
 * terminationRequested(). The write end sits in g_writeFd, which also marks that a watcher is
 * installed.
 */
#include "platform/termination.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTermination, "halvik.termination")

namespace platform {

namespace {

const int watchedSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int watchedCount = sizeof(watchedSignals) / sizeof(watchedSignals[0]);

// Written only while no handler is installed; read by the handler.
volatile sig_atomic_t g_writeFd = -1;
struct sigaction g_previous[watchedCount];

extern "C" void onTerminationSignal(int signalNumber)
{
    // Only async-signal-safe calls here: hand the signal number to the event
    // loop through the pipe and return.
    const int savedErrno = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

bool makePipe(int fds[2])
{
    if (::pipe(fds) != 0)
        return false;
    // Non-blocking, so that a full pipe cannot stall the handler and the read loop in onWakeUp()
    // ends once the pipe is empty; close-on-exec keeps both ends out of programs started later.
    for (int i = 0; i < 2; ++i) {
        ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
        ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    }
    return true;
}

} // namespace

TerminationWatcher::TerminationWatcher(QObject* parent) : QObject(parent)
{
    // A second watcher stays inert: its m_readFd remains -1, so its destructor leaves the first
    // one's handlers alone.
    if (g_writeFd >= 0) {
        qCWarning(lcTermination) << "a termination watcher is already installed";
        return;
    }
    int fds[2];
    if (!makePipe(fds)) {
        qCWarning(lcTermination) << "cannot create the termination pipe:" << strerror(errno);
        return;
    }
    m_readFd = fds[0];
    g_writeFd = fds[1];
    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationWatcher::onWakeUp);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < watchedCount; ++i)
        ::sigaction(watchedSignals[i], &action, &g_previous[i]);
}

TerminationWatcher::~TerminationWatcher()
{
    if (m_readFd < 0)
        return;
    // The old handlers return before the pipe closes, so that a late signal does not write to a
    // closed or reused descriptor.
    for (int i = 0; i < watchedCount; ++i)
        ::sigaction(watchedSignals[i], &g_previous[i], nullptr);
    const int writeFd = g_writeFd;
    g_writeFd = -1;
    ::close(writeFd);
    delete m_notifier;
    ::close(m_readFd);
}

void TerminationWatcher::onWakeUp()
{
    // Signals that arrive together (SIGHUP and SIGTERM at logout, say) make
    // one request.
    int first = 0;
    unsigned char buffer[16];
    ssize_t n;
    while ((n = ::read(m_readFd, buffer, sizeof buffer)) > 0) {
        // SIGHUP followed by SIGTERM arrives as bytes 1 and 15: first becomes 1, and 15 is
        // dropped.
        if (!first)
            first = buffer[0];
    }
    if (!first)
        return;
    qCDebug(lcTermination) << "termination requested by signal" << first;
    Q_EMIT terminationRequested(first);
}

} // namespace platform
