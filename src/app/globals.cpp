#include "app/globals.h"

#include "app/paths.h"
#include "app/policy.h"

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
    // An administrator's policy presets it for a company's own workspace
    // server; the suffix the program was built with is the default.
    static const QString domain =
        policy::current().serviceDomain.value_or(QStringLiteral(HALVIK_SERVICE_DOMAIN));
    return domain;
}

} // namespace halvik
