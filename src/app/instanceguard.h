#pragma once

#include <QLockFile>
#include <QString>

// Keeps a user from running two copies of the tray program on one profile.
// A lock file in a folder only this user can write is held while a copy
// runs; the copy's local server (instancechannel.h) is named beside it, so
// that a second start can reach the running copy. Nothing here can be left
// held by a process that died: a lock file whose holder no longer runs is
// taken over, and no step waits on another process.
//
// Users never meet: each has a folder of their own (platform::userRuntimeFolder)
// and the names carry the user. Profiles never meet: the names carry the
// profile folder.
class InstanceGuard
{
public:
    // The guard of `profile` (the profile folder) for this user.
    explicit InstanceGuard(const QString& profile);
    // The same, kept in `folder` (empty: nowhere, the guard then keeps
    // nobody out).
    InstanceGuard(const QString& folder, const QString& profile);
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // True when this process now holds the guard and may run; false at once
    // when another running copy holds it. A guard that cannot be made at all
    // (no private folder, a full disk) keeps nobody out: it is logged and true
    // returned, and the profile lock still stands.
    bool claim();
    void release();
    bool isHeld() const { return m_lock.isLocked(); }

    QString lockPath() const { return m_lock.fileName(); }
    // The name the running copy's local server listens on.
    QString serverName() const { return m_serverName; }

    // 16 hexadecimal digits that name this user's guard of `profile`.
    static QString key(const QString& identity, const QString& profile);

private:
    QLockFile m_lock;
    QString m_serverName;
};
