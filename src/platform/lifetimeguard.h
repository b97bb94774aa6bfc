#pragma once

class QProcess;

namespace platform {

// The tray program's lifetime guard: every child placed under it ends, with
// every process it started in turn, when the tray program ends, however it
// ends (Quit, a lost display, a crash, SIGKILL). Stopping a child one by one
// is prepareChild()'s and forceTerminate()'s business; the guard is for when
// the program itself is gone and can stop nothing any more.
//
// On Unix a small watchdog process, started first, holds one end of a socket
// whose other end only the tray program holds. Each child tells the watchdog
// its process group as it starts, before it runs anything; when the socket
// reports end-of-file, which the system does however the tray program ended,
// the watchdog kills those groups and ends. Elsewhere the platform's own means
// of tying processes to one owner take its place.

// Starts the guard. Call first thing in main(), while the program still has a
// single thread and holds no locks or connections the watchdog must not keep.
// False when it could not be started; the program then runs without it.
bool startLifetimeGuard();

// Ends the guard: every child placed under it is ended now, as if the program
// had ended. Children placed afterwards are not guarded.
void stopLifetimeGuard();

// Whether the guard is running.
bool lifetimeGuardRunning();

// Places a child under the guard as it starts. Call before QProcess::start(),
// after prepareChild(). Does nothing while no guard runs.
void placeUnderLifetimeGuard(QProcess& process);

} // namespace platform
