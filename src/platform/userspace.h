#pragma once

#include <QString>

// Where the tray program keeps what marks its one running copy: objects that
// belong to this user alone, which no other user can make, take or squat on.
namespace platform {

// A folder only this user can write, for the instance lock and the local
// server's socket. On Unix the session's runtime folder (XDG_RUNTIME_DIR),
// else the user's folder under /run/user, else a folder of the user's own
// made in the temporary folder; each is used only when it is a real folder
// that this user owns and nobody else can write. Empty when none is.
// On Windows the user's own temporary folder.
QString userRuntimeFolder();

// Whether `path` is a folder (not a link to one) owned by this user that no
// other user can write. Always true for an existing folder on Windows, whose
// folders' access lists are the profile's business.
bool isPrivateFolder(const QString& path);

// Text that tells this user (on Windows, this user's logon session) from
// every other, for naming objects that all users share a namespace of: the
// user id on Unix; the user name and session number on Windows.
QString userIdentity();

} // namespace platform
