#include "platform/outputpipe.h"

#include <QAtomicInteger>
#include <QLoggingCategory>
#include <QProcess>
#include <QString>

#include <atomic>

#include <windows.h>

Q_LOGGING_CATEGORY(lcOutputPipe, "halvik.process.pipe")

namespace platform {

// The reading end is the server of a named pipe opened for overlapped use,
// so that a waiting read can be given up when interrupt() signals its event;
// the child's end is the client, opened inheritable just before
// CreateProcess and closed here right after it.
struct OutputPipe::Private
{
    bool standardError = false;
    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
    HANDLE readDone = nullptr;  // the overlapped reads' event
    HANDLE interrupt = nullptr; // manual reset: once set, stays set
    std::atomic<bool> interrupted{false};

    bool open()
    {
        static QAtomicInteger<quint32> serial;
        const QString name = QStringLiteral("\\\\.\\pipe\\halvik-output-%1-%2-%3")
                                 .arg(::GetCurrentProcessId())
                                 .arg(serial.fetchAndAddRelaxed(1))
                                 .arg(quintptr(this), 0, 16);
        const auto* wideName = reinterpret_cast<const wchar_t*>(name.utf16());
        server = ::CreateNamedPipeW(
            wideName, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024, 0,
            nullptr);
        if (server == INVALID_HANDLE_VALUE)
            return false;
        SECURITY_ATTRIBUTES inheritable = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        client = ::CreateFileW(wideName, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &inheritable, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (client == INVALID_HANDLE_VALUE)
            return false;
        // The client opened first: the server is connected already.
        OVERLAPPED connecting = {};
        connecting.hEvent = readDone;
        if (!::ConnectNamedPipe(server, &connecting)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_IO_PENDING) {
                DWORD unused = 0;
                if (!::GetOverlappedResult(server, &connecting, &unused, TRUE))
                    return false;
            } else if (error != ERROR_PIPE_CONNECTED) {
                return false;
            }
        }
        return true;
    }

    void closeClient()
    {
        if (client != INVALID_HANDLE_VALUE)
            ::CloseHandle(client);
        client = INVALID_HANDLE_VALUE;
    }

    // One overlapped read that returns as soon as anything has arrived.
    qint64 readOnce(char* data, qint64 size, bool wait)
    {
        OVERLAPPED overlapped = {};
        overlapped.hEvent = readDone;
        DWORD count = 0;
        if (::ReadFile(server, data, DWORD(qMin<qint64>(size, 1 << 30)), &count, &overlapped))
            return qint64(count);
        DWORD error = ::GetLastError();
        if (error == ERROR_IO_PENDING) {
            if (wait) {
                const HANDLE events[2] = {readDone, interrupt};
                const DWORD which = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
                if (which != WAIT_OBJECT_0)
                    ::CancelIoEx(server, &overlapped);
            }
            // Not waiting: the caller knows the bytes are there, so the read
            // completes at once.
            if (::GetOverlappedResult(server, &overlapped, &count, TRUE))
                return qint64(count);
            error = ::GetLastError();
            if (error == ERROR_OPERATION_ABORTED)
                return wait ? -1 : 0;
        }
        if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED)
            return 0;
        return -1;
    }
};

OutputPipe::OutputPipe(Channel channel) : d(new Private)
{
    d->standardError = channel == Channel::StandardError;
}

OutputPipe::~OutputPipe()
{
    d->closeClient();
    if (d->server != INVALID_HANDLE_VALUE)
        ::CloseHandle(d->server);
    if (d->readDone)
        ::CloseHandle(d->readDone);
    if (d->interrupt)
        ::CloseHandle(d->interrupt);
    delete d;
}

bool OutputPipe::attach(QProcess& process)
{
    d->readDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d->interrupt = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!d->readDone || !d->interrupt)
        return false;
    Private* state = d;
    // Made just before CreateProcess, so that the inheritable end lives no
    // longer than that call; QProcess has already filled in its own pipes.
    const QProcess::CreateProcessArgumentModifier before = process.createProcessArgumentsModifier();
    process.setCreateProcessArgumentsModifier([before, state](QProcess::CreateProcessArguments* args) {
        if (before)
            before(args);
        if (state->server != INVALID_HANDLE_VALUE)
            return; // one start only
        if (!state->open()) {
            qCWarning(lcOutputPipe) << "cannot make a pipe:" << ::GetLastError();
            state->closeClient();
            return;
        }
        args->startupInfo->dwFlags |= STARTF_USESTDHANDLES;
        if (state->standardError)
            args->startupInfo->hStdError = state->client;
        else
            args->startupInfo->hStdOutput = state->client;
        args->inheritHandles = TRUE;
    });
    return true;
}

void OutputPipe::started()
{
    d->closeClient();
}

bool OutputPipe::isOpen() const
{
    return d->server != INVALID_HANDLE_VALUE;
}

qint64 OutputPipe::read(char* data, qint64 size)
{
    if (d->interrupted.load() || d->server == INVALID_HANDLE_VALUE)
        return -1;
    return d->readOnce(data, size, true);
}

qint64 OutputPipe::readNow(char* data, qint64 size)
{
    if (d->server == INVALID_HANDLE_VALUE)
        return -1;
    DWORD available = 0;
    if (!::PeekNamedPipe(d->server, nullptr, 0, nullptr, &available, nullptr))
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    if (available == 0)
        return 0;
    return d->readOnce(data, qMin<qint64>(size, available), false);
}

void OutputPipe::interrupt()
{
    if (d->interrupted.exchange(true))
        return;
    if (d->interrupt)
        ::SetEvent(d->interrupt);
}

} // namespace platform
