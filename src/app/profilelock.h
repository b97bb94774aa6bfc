#pragma once

#include <QLockFile>
#include <QString>

#include <future>

// Keeps two copies of the tray program off one profile folder. The instance
// guard lives in the user's runtime folder, so copies started with different
// runtime folders (another session, another machine sharing the home folder)
// pass it; this lock file lives in the profile folder itself, beside the
// files the copies would otherwise both write.
//
// The lock goes with the process however it ends: a lock file left by a copy
// that was killed names a process that no longer runs and is taken over.
class ProfileLock
{
public:
    // The lock file in the profile folder, ~/AppData/Local/Halvik/tray.lock.
    static QString defaultPath();

    explicit ProfileLock(const QString& path = defaultPath());
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    // Starts taking the lock on a thread of its own. Taking it writes the lock
    // file through to the disk, a wait the caller can spend on other work;
    // claim() then waits for it. Without a thread to be had, claim() takes it.
    void startClaim();

    // False only when another running copy holds the lock. A lock that cannot
    // be taken for another reason (a profile folder that cannot be written)
    // does not keep the program from running: it is logged and true returned.
    bool claim();
    bool isHeld() const { return m_lock.isLocked(); }

    // How long a lock file may name nobody before it counts as left behind.
    static constexpr int unreadableGraceMs = 2000;

private:
    bool take();

    QLockFile m_lock;
    std::future<bool> m_taking; // the taking started ahead; waited for when it goes
};
