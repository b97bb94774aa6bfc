#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// The user's home folder as this program must name it, so that every file it
// keeps lies in the user's real folder. Empty when the user has none.
//
// On Unix the folder is HOME's bytes as they are. Qt names files by text, and
// a HOME whose bytes are not valid in the file-name encoding would come back
// from that text as another folder; such a folder is reached through a
// descriptor held open on it for the rest of the run instead. With HOME unset
// or empty, the home folder of the user's entry in the password database.
QString homeFolder();

// homeFolder() for these values of HOME and of the password database's home
// folder; on other systems `home` decides alone.
QString homeFolderFrom(const QByteArray& home, const QByteArray& passwordHome);

// Makes HOME name the user's home folder for this program and the programs
// it starts: where it is unset or empty, it is set from the password
// database. False when there is no home folder at all.
bool settleHome();

} // namespace platform
