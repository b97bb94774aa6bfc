/*
 * Answers with a constant: Qt's key for its network list manager back end.
 */
#include "platform/network.h"

namespace platform {

QString networkBackendName()
{
    return QStringLiteral("networklistmanager");
}

} // namespace platform
