/*
 * Answers with a constant: Qt's key for its NetworkManager back end.
 */
#include "platform/network.h"

namespace platform {

QString networkBackendName()
{
    return QStringLiteral("networkmanager");
}

} // namespace platform
