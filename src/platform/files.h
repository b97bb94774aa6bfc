#pragma once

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

} // namespace platform
