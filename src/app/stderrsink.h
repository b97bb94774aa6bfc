#pragma once

#include <QtGlobal>

// Qt's messages (qDebug, qWarning and the rest, in QT_MESSAGE_PATTERN's form)
// reach standard error from a thread of their own, so that the GUI thread
// never waits for whoever reads that stream: a pipe nobody reads, a stopped
// terminal. What does not fit in a bounded backlog is dropped and counted, and
// the count written once the stream takes data again. Control characters
// other than line feed and tab are left out of every message, so that no text
// (a runner's, say) can drive the terminal that shows it.
namespace stderrsink {

// Installs the message handler. Once per process; later calls do nothing.
void install();

// Waits until everything accepted has been written, or `msecs` have passed;
// true when nothing is left. Also run, briefly, when the program exits.
bool flush(int msecs);

// The most bytes of messages waiting to be written at any time.
constexpr qsizetype maxBacklog = 1024 * 1024;

} // namespace stderrsink
