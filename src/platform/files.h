#pragma once

#include <QIODevice>

class QFile;
class QString;

namespace platform {

// Where the system ends a program that writes past its file-size limit (the
// SIGXFSZ signal on Unix), makes such a write fail with an error instead, so
// that a save can report it and the program, with its children, lives on.
// Idempotent; does nothing where there is no such signal.
void keepRunningPastFileSizeLimit();

// Makes the data written to an open file descriptor durable now, so that a
// later rename of the file does not first wait for the disk. False, with the
// system's reason in `reason` (may be null), when the disk refuses it.
bool syncToDisk(int fd, const char** reason = nullptr);

// Puts the file at `from` in the place of the file at `to` in one step.
// Where the system can swap two names atomically (Linux), it does: the file
// `to` held a moment before then sits at `from`, `swapped` is set, and the
// caller can see exactly what it replaced, so a file another program renamed
// into place just before is not lost unseen. Elsewhere, or where `to` does
// not exist, a plain rename. False, with the system's reason, on failure.
bool replaceFile(const QString& from, const QString& to, bool* swapped, QString* reason);

// Whether a file this program holds open can be replaced by replaceFile():
// on Unix it can; on Windows a handle opened without delete sharing (as
// QFile opens files) blocks it.
bool canReplaceOpenFile();

// Leaves the file at `path` readable and writable by its owner only: mode
// 0600 on Unix; on Windows an access list of one entry, the current user,
// with nothing inherited from the folder. False, with the system's reason
// (may be null), when that cannot be set.
bool restrictToOwner(const QString& path, QString* reason = nullptr);

// What openRegularFile() found.
enum class RegularOpen
{
    Opened,     // a regular file, now open for reading
    Missing,    // nothing by that name (or a link to nothing)
    NotRegular, // a FIFO, device, socket or folder: left alone, unopened
    Failed,     // there, but the system refused to open it
};

// Opens `file` (by its file name) for reading in `mode` only when it is a
// regular file, a symbolic link to one counting as one, and never waits for
// anything while doing so: opening a FIFO would block until a writer comes,
// and reading a device may never end. `problem` (may be null) gets the
// system's reason when the open failed.
RegularOpen openRegularFile(QFile& file, QIODevice::OpenMode mode, QString* problem = nullptr);

} // namespace platform
