#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns the system's requests to end the program (SIGTERM, SIGINT and SIGHUP
// on Unix: logout, shutdown, kill, Ctrl+C) into the signal
// terminationRequested() on the GUI thread, so that they take the same path as
// the tray's Quit: every child process is stopped before the program ends.
//
// One watcher at a time: the signal handlers are process-wide. They are
// installed by the constructor and the previous ones restored by the
// destructor. On Windows the watcher never fires.
class TerminationWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject* parent = nullptr);
    ~TerminationWatcher() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void onWakeUp();

    QSocketNotifier* m_notifier = nullptr;
    int m_readFd = -1;
};

} // namespace platform
