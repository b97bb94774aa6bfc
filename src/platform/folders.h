#pragma once

#include <QString>

namespace platform {

// The user's folder for per-machine program data, where the product keeps
// its profile ("Halvik" below it), shared with the runner: %LOCALAPPDATA%
// on Windows (C:\Users\NAME\AppData\Local unless moved), and the same layout
// below the home folder elsewhere (~/AppData/Local), so that every platform
// finds the files at the same place relative to the home folder.
QString localAppDataDir();

} // namespace platform
