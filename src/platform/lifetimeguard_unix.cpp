// The lifetime guard on Unix: a watchdog process that kills the children's
// process groups when the tray program's end of a socket closes.
//
// The parent-death signal of prepareChild() reaches a child only, not what the
// child started, and a child's children are adopted by init when it dies. The
// kernel closes every descriptor of a process however it ends, so end-of-file
// on a socket held by the tray program alone is the one notice that no way of
// ending can skip.

#include "platform/lifetimeguard.h"

#include <QProcess>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace platform {

namespace {

// The tray program's end of the socket; -1 while no guard runs. Read in a
// forked child too, where it is the parent's value at the fork.
std::atomic<int> g_trayEnd{-1};

// The watchdog's process id while the guard runs, for stopLifetimeGuard().
pid_t g_watchdog = -1;

// How often the watchdog forgets groups that have no process left, so that it
// never holds a group id long enough for the system to hand it out again.
constexpr int pruneIntervalMs = 2000;

void forgetEmptyGroups(std::vector<pid_t>& groups)
{
    std::vector<pid_t> live;
    live.reserve(groups.size());
    for (const pid_t group : groups) {
        // EPERM: the group still has a process, under another user.
        if (::kill(-group, 0) == 0 || errno != ESRCH)
            live.push_back(group);
    }
    groups.swap(live);
}

void closeOtherDescriptors(int keep)
{
    // Nothing of the tray program's (its lock files, a terminal, the pipes
    // of whoever started it) may stay open because the watchdog lives on.
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) {
        if (null >= 0)
            ::dup2(null, fd);
    }
    ::dup2(keep, 3);
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 4U, ~0U, 0U) == 0)
        return;
#endif
    long limit = ::sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 65536)
        limit = 65536;
    for (int fd = 4; fd < limit; ++fd)
        ::close(fd);
}

qint64 nowMs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

[[noreturn]] void watch(int socket)
{
    std::vector<pid_t> groups;
    unsigned char buffer[4 * 64];
    std::size_t held = 0;
    qint64 pruned = nowMs();
    for (;;) {
        pollfd wait{socket, POLLIN, 0};
        const int ready = ::poll(&wait, 1, pruneIntervalMs);
        if (nowMs() - pruned >= pruneIntervalMs) {
            forgetEmptyGroups(groups);
            pruned = nowMs();
        }
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        const ssize_t got = ::read(socket, buffer + held, sizeof buffer - held);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            break; // the tray program is gone
        held += std::size_t(got);
        std::size_t used = 0;
        for (; held - used >= sizeof(std::int32_t); used += sizeof(std::int32_t)) {
            std::int32_t group = 0;
            std::memcpy(&group, buffer + used, sizeof group);
            if (group > 1)
                groups.push_back(pid_t(group));
        }
        std::memmove(buffer, buffer + used, held - used);
        held -= used;
    }
    for (const pid_t group : groups)
        ::kill(-group, SIGKILL);
    ::_exit(0);
}

// Runs in a child between fork and exec: only calls that are safe there.
void enlist()
{
    const int socket = g_trayEnd.load(std::memory_order_relaxed);
    // Only a child that leads a group of its own: the group it was born in is
    // the tray program's, which may hold others (a shell's pipeline).
    if (socket < 0 || ::getpgrp() != ::getpid())
        return;
    const std::int32_t group = std::int32_t(::getpid());
#ifdef MSG_NOSIGNAL
    const int flags = MSG_NOSIGNAL | MSG_DONTWAIT;
#else
    const int flags = MSG_DONTWAIT;
#endif
    // A watchdog that is gone, or stopped with its socket full, must not cost
    // the child its start.
    while (::send(socket, &group, sizeof group, flags) < 0 && errno == EINTR) {
    }
}

} // namespace

bool startLifetimeGuard()
{
    if (g_trayEnd.load() >= 0)
        return true;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return false;
    for (const int end : ends)
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
#if defined(SO_NOSIGPIPE)
    const int on = 1;
    ::setsockopt(ends[0], SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif

    const pid_t watchdog = ::fork();
    if (watchdog < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (watchdog == 0) {
        // A session of its own, so that a signal to the tray program's group
        // or terminal does not take the watchdog along. It stays the tray
        // program's child: a second fork to hand it to init would cost the
        // start a fork and a wait, and stopLifetimeGuard() reaps it instead.
        ::setsid();
        ::close(ends[0]);
        const int kept = ::fcntl(ends[1], F_DUPFD, 10);
        closeOtherDescriptors(kept < 0 ? ends[1] : kept);
        if (::chdir("/") != 0) {
            // Only so as not to keep a mount busy; anywhere will do.
        }
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (const int number : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE})
            ::sigaction(number, &ignore, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_NAME, "halvik-guard", 0, 0, 0);
#endif
        watch(3);
    }

    ::close(ends[1]);
    g_watchdog = watchdog;
    g_trayEnd.store(ends[0]);
    return true;
}

void stopLifetimeGuard()
{
    const int socket = g_trayEnd.exchange(-1);
    if (socket < 0)
        return;
    ::close(socket);
    // The watchdog ends at once on end-of-file, after its kills; reaping it
    // here leaves no zombie behind for as long as the program runs on.
    while (::waitpid(g_watchdog, nullptr, 0) < 0 && errno == EINTR) {
    }
    g_watchdog = -1;
}

bool lifetimeGuardRunning()
{
    return g_trayEnd.load() >= 0;
}

void placeUnderLifetimeGuard(QProcess& process)
{
    if (g_trayEnd.load() < 0)
        return;
    // After what prepareChild() set up: by then the child leads its group.
    const std::function<void()> before = process.childProcessModifier();
    process.setChildProcessModifier([before] {
        if (before)
            before();
        enlist();
    });
}

} // namespace platform
