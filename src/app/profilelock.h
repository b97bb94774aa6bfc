#pragma once

#include <QLockFile>
#include <QString>

// Keeps two copies of the tray program off one profile folder. The instance
// guard's system objects are named after files in the temporary folder, so
// copies started with different temporary folders (another TMPDIR, another
// session) pass it; this lock file lives in the profile folder itself, beside
// the files the copies would otherwise both write.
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

    // False only when another running copy holds the lock. A lock that cannot
    // be taken for another reason (a profile folder that cannot be written)
    // does not keep the program from running: it is logged and true returned.
    bool claim();
    bool isHeld() const { return m_lock.isLocked(); }

private:
    QLockFile m_lock;
};
