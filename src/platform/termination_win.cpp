#include "platform/termination.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <atomic>

#include <windows.h>

Q_LOGGING_CATEGORY(lcTermination, "halvik.termination")

namespace platform {

namespace {

// The console's requests to end the program (Ctrl+C, Ctrl+Break, the
// console window closed, logoff and shutdown for a program started from a
// console) arrive on a thread of the system's; they are passed to the
// watcher on the GUI thread. A program without a console gets none of
// these: at the end of a session Qt ends the event loop itself, and the
// runners' job objects end their process trees with the program.
std::atomic<TerminationWatcher*> g_watcher{nullptr};

BOOL WINAPI onConsoleControl(DWORD type)
{
    TerminationWatcher* watcher = g_watcher.load();
    if (!watcher)
        return FALSE;
    const int code = static_cast<int>(type);
    QMetaObject::invokeMethod(
        watcher, [watcher, code] { Q_EMIT watcher->terminationRequested(code); }, Qt::QueuedConnection);
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT)
        return TRUE;
    // For the others the system ends the program as soon as this returns:
    // give the GUI thread a moment to stop the children the orderly way.
    ::Sleep(3000);
    return TRUE;
}

} // namespace

TerminationWatcher::TerminationWatcher(QObject* parent) : QObject(parent)
{
    TerminationWatcher* expected = nullptr;
    if (!g_watcher.compare_exchange_strong(expected, this)) {
        qCWarning(lcTermination) << "a termination watcher is already installed";
        return;
    }
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

TerminationWatcher::~TerminationWatcher()
{
    TerminationWatcher* self = this;
    if (g_watcher.compare_exchange_strong(self, nullptr))
        ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
}

void TerminationWatcher::onWakeUp() {}

} // namespace platform
