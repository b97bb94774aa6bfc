#pragma once

#include <QString>

// Start at logon for the current user. On Windows this is a value under the
// per-user "Run" registry key; elsewhere an XDG autostart desktop entry. Only
// the presence of the registration matters: its content is never checked, so
// an entry written by an older install at another path still counts.
namespace platform {

bool autoStartRegistered();

// Registers (or re-registers) the running program, started with "--auto-start".
// Failures are not reported: start at logon is a convenience.
void registerAutoStart();

void unregisterAutoStart();

#ifndef Q_OS_WIN
// Where the autostart entry lives: $XDG_CONFIG_HOME/autostart/halvik-tray.desktop.
QString autoStartEntryPath();

// The desktop entry for `program`, made from the bundled template with its
// command replaced by `program` (quoted) and "--auto-start".
QByteArray autoStartEntry(const QString& program);

// `program` as one argument of a desktop entry's Exec key: double-quoted, with
// the characters that quoting alone does not protect escaped, then escaped
// again as the key's string value requires, and '%' doubled so that it is not
// read as a field code.
QString desktopExecArgument(const QString& program);
#endif

} // namespace platform
