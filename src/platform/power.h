#pragma once

#include <QObject>

#include <memory>

namespace platform {

// Tells when the machine is about to sleep and when it has woken, so that
// runners which end around a sleep can be told from runners which fail.
//
// Linux: logind's PrepareForSleep on the system bus. Windows: the power
// broadcasts every top-level window receives. Where the system gives no such
// news (no logind, no system bus) the watcher is not available and stays
// silent.
class PowerWatcher : public QObject
{
    Q_OBJECT
public:
    explicit PowerWatcher(QObject* parent = nullptr);
    ~PowerWatcher() override;

    // Whether the system will tell this watcher about sleep at all.
    bool isAvailable() const;

Q_SIGNALS:
    // The machine is going to sleep.
    void suspending();
    // The machine has woken up.
    void resumed();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
