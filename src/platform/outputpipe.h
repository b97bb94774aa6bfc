#pragma once

#include <QtGlobal>

class QProcess;

namespace platform {

// A pipe that takes the place of one of a child's output channels, so that
// the tray can read it on a thread of its own, blocking, without an event
// loop: the child never waits on a full pipe while that thread runs, however
// busy the GUI thread is. One pipe serves one start of one process.
//
// read() and readNow() are for one thread at a time; interrupt() may be
// called from any thread.
class OutputPipe
{
public:
    enum class Channel
    {
        StandardOutput,
        StandardError
    };

    explicit OutputPipe(Channel channel);
    ~OutputPipe();
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    // Makes the next start of process give the child this pipe as its
    // channel. Call after the process's other set-up (prepareChild and the
    // lifetime guard), before start(). False when the pipe cannot be made:
    // the child then writes to the process's own channel as before.
    bool attach(QProcess& process);
    // After QProcess::start() has returned, whether it started the child or
    // not: the tray's copy of the writing end is closed, so that the reader
    // sees the end of the output once the child and whatever inherited its
    // channel are gone.
    void started();
    // Whether the child was given this pipe (after started()): false when it
    // could not be made, and the child writes to the process's own channel.
    bool isOpen() const;

    // Waits for output. The number of bytes read; 0 at the end of the output;
    // -1 once interrupted, or on an error.
    qint64 read(char* data, qint64 size);
    // What can be read without waiting; 0 when nothing is there now (or the
    // output has ended), -1 on an error.
    qint64 readNow(char* data, qint64 size);
    // Makes a waiting read() return -1, and every read() after it.
    void interrupt();

private:
    struct Private;
    Private* d;
};

} // namespace platform
