#include "app/globals.h"

#include "app/paths.h"

#include <QSettings>

namespace halvik {

const QString versionText = QStringLiteral("v" HALVIK_VERSION);

QSettings& appSettings()
{
    // Deliberately never destroyed: values reach the file through QSettings'
    // own deferred saving while the event loop runs, and on sync().
    static QSettings* settings = new QSettings(paths::trayIni(), QSettings::IniFormat);
    return *settings;
}

QString serviceDomain()
{
    return QStringLiteral(HALVIK_SERVICE_DOMAIN);
}

} // namespace halvik
