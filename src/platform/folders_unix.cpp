/*
 * Joins text onto homeFolder(), neither checking nor creating the folder.
 */
#include "platform/folders.h"

#include "platform/home.h"

namespace platform {

QString localAppDataDir()
{
    return homeFolder() + QStringLiteral("/AppData/Local");
}

} // namespace platform
