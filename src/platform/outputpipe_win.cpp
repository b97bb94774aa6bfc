#include "platform/outputpipe.h"

#include <QProcess>

namespace platform {

// Here the child keeps QProcess's own channel: Qt reads a Windows child's
// pipe ahead of the GUI thread already, on a thread of its own (into the
// process's buffer, without a bound of ours), so the child does not wait on
// it while the GUI thread is busy either.

struct OutputPipe::Private
{
};

OutputPipe::OutputPipe(Channel) : d(nullptr) {}

OutputPipe::~OutputPipe() = default;

bool OutputPipe::attach(QProcess&)
{
    return false;
}

void OutputPipe::started() {}

bool OutputPipe::isOpen() const
{
    return false;
}

qint64 OutputPipe::read(char*, qint64)
{
    return -1;
}

qint64 OutputPipe::readNow(char*, qint64)
{
    return -1;
}

void OutputPipe::interrupt() {}

} // namespace platform
