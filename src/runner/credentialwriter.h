#pragma once

#include "runner/credentialstore.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

// The tray's changes to the credentials file, made on a thread of their own:
// each edit waits for the file to keep still and may start again when the
// runner writes at the same time, and none of that may hold up the window.
//
// Reading the stored workspaces can be asked of it too, for a file large
// enough that parsing it would hold up the window's start: the read comes
// after the changes asked for before it, and its result arrives with
// workspacesRead().
//
// Changes are applied in the order they were asked for. A change whose save
// failed is kept, with the window's own state untouched, and tried again,
// together with the next change, when that one comes: a disk that is full now
// may have room then.
class CredentialWriter : public QObject
{
    Q_OBJECT

public:
    explicit CredentialWriter(QObject* parent = nullptr);
    // Finishes the changes already asked for, however long they take (see
    // finish()).
    ~CredentialWriter() override;

    CredentialWriter(const CredentialWriter&) = delete;
    CredentialWriter& operator=(const CredentialWriter&) = delete;

    void removeWorkspace(const QString& address);
    void forgetRobot(const QString& address, const QString& robotId);
    // Reads the stored workspaces (CredentialStore::readWorkspaces()) on the
    // writer's thread; workspacesRead() hands them over.
    void readWorkspaces();
    // Waits for the read asked for with readWorkspaces() and hands its result
    // over here; workspacesRead() then brings nothing new. Without a read
    // asked for, reads the file itself.
    QList<CredentialEntry> takeWorkspaces();

    // Tries the changes whose save failed again now, without a new change
    // (the last chance before the program ends).
    void retryFailed();
    // Waits until every change asked for has been tried once, or `msecs` have
    // passed (with a negative `msecs`, for as long as that takes); true when
    // nothing is left in progress. Changes that failed stay kept for the next
    // change. Each try ends by itself: the store waits for a lock or for the
    // file to keep still only so long (CredentialStore::Timings).
    bool finish(int msecs);
    // Whether every change asked for has been tried and nothing is under way.
    bool isIdle() const;
    // Changes whose save failed and that wait for the next change.
    int failedCount() const;

Q_SIGNALS:
    // On the thread of this object: a save failed; `path` is the file, `reason`
    // what went wrong, for the user.
    void saveFailed(const QString& path, const QString& reason);
    // Every change asked for so far is in the file.
    void saved();
    // On the thread of this object: every change asked for so far has been
    // tried, and nothing is under way (finish() would return at once).
    void idle();
    // On the thread of this object: the stored workspaces, in file order.
    void workspacesRead(const QList<CredentialEntry>& entries);

private:
    void enqueue(CredentialStore::Change change);
    void run();
    bool idleLocked() const;
    void postIdle();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<CredentialStore::Change> m_changes; // in order; the failed ones first
    int m_failed = 0;                              // how many of m_changes already failed
    bool m_busy = false;
    bool m_retry = false;
    bool m_read = false;
    bool m_reading = false;
    // The last read, until it is taken or handed over with workspacesRead().
    std::optional<QList<CredentialEntry>> m_readResult;
    bool m_stop = false;
    std::thread m_thread;
};
