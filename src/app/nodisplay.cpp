#include "app/nodisplay.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

struct HeldMessage
{
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

QtMessageHandler g_previous = nullptr;
const char* g_program = "";
QList<HeldMessage>* g_held = nullptr;
std::mutex g_heldMutex;

// The display Qt was asked to use, as the user would name it.
QString requestedDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("wayland")) {
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        return QString::fromLocal8Bit(wayland.isEmpty() ? QByteArray("wayland-0") : wayland);
    }
    return QString::fromLocal8Bit(qgetenv("DISPLAY"));
}

void holdOrFail(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The one fatal message of a start without any usable platform plugin.
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
        const QString display = requestedDisplay();
        const QString why =
            display.isEmpty()
                ? QCoreApplication::translate(
                      "NoDisplayExit", "cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set")
                : QCoreApplication::translate("NoDisplayExit", "cannot open the display \"%1\"").arg(display);
        const QByteArray out = QByteArray(g_program) + ": " + why.toLocal8Bit() + '\n';
        std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
        std::fflush(stderr);
        // Nothing has been built that needs taking down: the guards a caller
        // may hold are released by the system with the process.
        std::_Exit(1);
    }
    {
        // Another thread may write while the application object is made.
        const std::lock_guard<std::mutex> lock(g_heldMutex);
        if (type != QtFatalMsg && g_held) {
            g_held->append({type, QByteArray(context.file), context.line, QByteArray(context.function),
                            QByteArray(context.category), text});
            return;
        }
    }
    g_previous(type, context, text);
}

} // namespace

NoDisplayExit::NoDisplayExit(const char* program)
{
    g_program = program;
    g_held = new QList<HeldMessage>;
    g_previous = qInstallMessageHandler(holdOrFail);
}

NoDisplayExit::~NoDisplayExit()
{
    qInstallMessageHandler(g_previous);
    QList<HeldMessage>* held = nullptr;
    {
        const std::lock_guard<std::mutex> lock(g_heldMutex);
        held = std::exchange(g_held, nullptr);
    }
    for (const HeldMessage& m : std::as_const(*held)) {
        const QMessageLogContext context(m.file.isEmpty() ? nullptr : m.file.constData(), m.line,
                                         m.function.isEmpty() ? nullptr : m.function.constData(),
                                         m.category.isEmpty() ? nullptr : m.category.constData());
        g_previous(m.type, context, m.text);
    }
    delete held;
}
