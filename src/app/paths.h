#pragma once

#include <QString>

// Every file the tray program keeps lies under the user's home folder, in the
// same places on every platform, so that the runner (which shares the
// credentials file) finds them where it expects.
namespace halvik::paths {

QString dataDir();         // ~/AppData/Local/Halvik
QString trayIni();         // settings file (window geometry)
QString credentialsYaml(); // credentials shared with the runner
QString credentialsJson(); // older single-workspace credentials
QString lockDir();         // one marker file per locked robot
QString logsDir();         // the runner's log folder (only ever opened)

// Robot ids and names come from the runner and become file or folder names.
// A plain name (letters, digits, '-', '_', '.', not starting with '.', at most
// 200 bytes) is used unchanged; anything else is percent-encoded byte by byte,
// so no name can climb out of its folder or name another file.
QString safeComponent(const QString& name);

} // namespace halvik::paths
