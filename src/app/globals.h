#pragma once

#include <QString>

class QSettings;

namespace halvik {

// Version text shown at the bottom of the workspace column.
extern const QString versionText;

// The one settings object on tray.ini. Created on first use (not during static
// initialisation) so that the home folder is read when the program - or a
// test - has settled it; it lives for the rest of the process.
QSettings& appSettings();

// Domain suffix of the workspace service: a workspace address is NAME.<suffix>.
// The administrator's policy value ServiceDomain when set, otherwise the
// build's HALVIK_SERVICE_DOMAIN.
QString serviceDomain();

} // namespace halvik
