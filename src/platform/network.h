#pragma once

#include <QObject>

namespace platform {

// Whether the system reports a network, through Qt's network-information
// back end of the system (NetworkManager on Linux, the network list manager
// on Windows). Where no back end loads, the watcher is not available and
// reports being online, so that nothing waits for news that never comes.
class NetworkWatcher : public QObject
{
    Q_OBJECT
public:
    explicit NetworkWatcher(QObject* parent = nullptr);
    ~NetworkWatcher() override;

    // Whether a back end is loaded.
    bool isAvailable() const;
    // False only when the system says there is no network beyond this
    // machine's own link; true when it says nothing.
    bool isOnline() const;

Q_SIGNALS:
    void onlineChanged(bool online);

private:
    bool m_available = false;
    bool m_online = true;
};

// The name of the system's own network-information back end.
QString networkBackendName();

} // namespace platform
