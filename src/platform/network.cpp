#include "platform/network.h"

#include <QLoggingCategory>
#include <QNetworkInformation>

Q_LOGGING_CATEGORY(lcNetwork, "halvik.network")

namespace platform {

namespace {

// A site without a way beyond it may still hold the workspace server; only a
// machine with no network or its own link alone counts as offline.
bool reachable(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
        return false;
    case QNetworkInformation::Reachability::Unknown:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        break;
    }
    return true;
}

// Loaded once for the process; the back end is Qt's singleton.
QNetworkInformation* information()
{
    if (QNetworkInformation* loaded = QNetworkInformation::instance())
        return loaded;
    if (QNetworkInformation::loadBackendByName(networkBackendName()))
        return QNetworkInformation::instance();
    qCDebug(lcNetwork) << "no network information from" << networkBackendName()
                       << "; available:" << QNetworkInformation::availableBackends();
    return nullptr;
}

} // namespace

NetworkWatcher::NetworkWatcher(QObject* parent) : QObject(parent)
{
    QNetworkInformation* info = information();
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
        return;
    m_available = true;
    m_online = reachable(info->reachability());
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                const bool online = reachable(reachability);
                qCDebug(lcNetwork) << "reachability" << reachability;
                if (online == m_online)
                    return;
                m_online = online;
                Q_EMIT onlineChanged(online);
            });
}

NetworkWatcher::~NetworkWatcher() = default;

bool NetworkWatcher::isAvailable() const
{
    return m_available;
}

bool NetworkWatcher::isOnline() const
{
    return m_online;
}

} // namespace platform
