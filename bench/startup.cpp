// halvik-bench startup: from process start to the connect window on screen,
// for the real tray program with 20 workspaces in its credentials file, against
// a bare Qt Widgets program that shows one window (this file built with
// HALVIK_BENCH_BARE, as halvik-bench-bare). Beside them runs the least any
// tray program with a window of text has to do before that window shows: the
// tray check, a tray icon and one label (built with HALVIK_BENCH_FLOOR, as
// halvik-bench-floor). Runs alternate between the three.
//
// The tray program needs a system tray, so all run on an X display with a
// tray host: a private Xvfb with trayer, started here, unless --display names
// one that has a tray. "Shown" is the X server mapping the program's window
// titled "Halvik Connect" (or "bare", "floor"), seen as a MapNotify on the
// root window; the clock starts right before the process is started. After
// each tray run the program's resident memory is read once it has idled for a
// second and a half; then it is ended with SIGTERM, as a session end would.
// Each round also times the start of the lifetime guard's watchdog, the one
// thing the tray program does before anything else.

#if defined(HALVIK_BENCH_BARE) || defined(HALVIK_BENCH_FLOOR)

#include <QApplication>
#include <QWidget>

#ifdef HALVIK_BENCH_FLOOR
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QSystemTrayIcon>
#endif

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
#ifdef HALVIK_BENCH_FLOOR
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return 1;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkBlue);
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.show();
    QWidget window;
    window.setWindowTitle(QStringLiteral("floor"));
    // The first text shown loads the font configuration.
    QLabel label(QStringLiteral("Halvik"), &window);
#else
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
#endif
    window.resize(993, 568);
    window.show();
    return app.exec();
}

#else

#include "bench.h"
#include "platform/lifetimeguard.h"
#include "windowbench.h"

#include <QProcess>
#include <QThread>

#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <xcb/xcb.h>

using namespace windowbench;

namespace {

// An X client that watches windows being mapped anywhere on the screen.
class MapWatcher
{
public:
    explicit MapWatcher(const QByteArray& display)
    {
        m_connection = xcb_connect(display.constData(), &m_screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < m_screenNumber; ++i)
            xcb_screen_next(&screens);
        m_root = screens.data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_netWmName = atom("_NET_WM_NAME");
        xcb_flush(m_connection);
        m_ok = true;
    }
    ~MapWatcher()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    bool ok() const { return m_ok; }

    void drain()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
            free(event);
    }

    // Waits until a window with this title is mapped; false on timeout.
    bool waitForMap(const QByteArray& title, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        const int fd = xcb_get_file_descriptor(m_connection);
        while (clock.elapsed() < timeoutMs) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t window =
                    mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
                free(event);
                if (mapped && name(window) == title)
                    return true;
            }
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, 50);
        }
        return false;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }

    QByteArray property(xcb_window_t window, xcb_atom_t property)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        free(reply);
        return value;
    }

    QByteArray name(xcb_window_t window)
    {
        const QByteArray net = property(window, m_netWmName);
        return net.isEmpty() ? property(window, XCB_ATOM_WM_NAME) : net;
    }

    xcb_connection_t* m_connection = nullptr;
    int m_screenNumber = 0;
    xcb_window_t m_root = 0;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    bool m_ok = false;
};

// A private X display with a tray host and a session bus, as a desktop has,
// for as long as the object lives. Without a bus every program would start
// one of its own through D-Bus autolaunch, which a desktop never does.
class Display
{
public:
    bool start()
    {
        int number = 0;
        for (int n = 600; n < 900 && !number; ++n) {
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
                !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                number = n;
        }
        if (!number)
            return false;
        name = QStringLiteral(":%1").arg(number).toLocal8Bit();
        m_server.start(QStringLiteral("Xvfb"),
                       {QString::fromLocal8Bit(name), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) {
            if (clock.elapsed() > 15000 || m_server.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(20);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(name));
        m_tray.setProcessEnvironment(environment);
        m_tray.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                      QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--height"),
                      QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("false")});
        if (!m_tray.waitForStarted(5000))
            return false;

        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address")});
        if (!m_bus.waitForStarted(5000))
            return false;
        while (!m_bus.canReadLine() && m_bus.waitForReadyRead(5000)) {
        }
        busAddress = m_bus.readLine().trimmed();
        QThread::msleep(500);
        return !busAddress.isEmpty() && m_tray.state() == QProcess::Running;
    }
    ~Display()
    {
        for (QProcess* process : {&m_bus, &m_tray, &m_server}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000)) {
                    process->kill();
                    process->waitForFinished(3000);
                }
            }
        }
    }

    QByteArray name;
    QByteArray busAddress;

private:
    QProcess m_server;
    QProcess m_tray;
    QProcess m_bus;
};

struct Run
{
    bool ok = false;
    double ms = 0;
    double rssMb = 0;
};

Run runOnce(MapWatcher& watcher, const QString& program, const QStringList& arguments,
            const QByteArray& title, const QProcessEnvironment& environment, int idleMs)
{
    Run run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    watcher.drain();
    QElapsedTimer clock;
    clock.start();
    process.start();
    run.ok = watcher.waitForMap(title, 30000);
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    if (run.ok && idleMs > 0) {
        QThread::msleep(static_cast<unsigned long>(idleMs));
        run.rssMb = rssMb(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(3000);
        run.ok = false;
    }
    if (!run.ok)
        std::fprintf(stderr, "halvik-bench: %s did not show its window and end cleanly\n",
                     qPrintable(program));
    return run;
}

int runStartup(const QStringList& arguments)
{
    const int runs = int(bench::option(arguments, QStringLiteral("--runs"), 7));
    const int count = int(bench::option(arguments, QStringLiteral("--workspaces"), 20));

    QList<Account> accounts;
    for (int i = 1; i <= count; ++i) {
        const QString name = QStringLiteral("team%1").arg(i, 2, 10, QLatin1Char('0'));
        accounts.append({name + QStringLiteral(".halvik.app"),
                         name,
                         QStringLiteral("user@%1.example").arg(name),
                         QStringLiteral("password-%1").arg(i),
                         {},
                         {}});
    }
    Sandbox sandbox(accounts, 0, 0);
    if (!sandbox.ok())
        return 1;

    bench::print("load_average_1m", loadAverage());
    Display own;
    QByteArray display;
    const qsizetype at = arguments.indexOf(QStringLiteral("--display"));
    if (at >= 0 && at + 1 < arguments.size()) {
        display = arguments.at(at + 1).toLocal8Bit();
    } else {
        if (!own.start()) {
            fail("could not start Xvfb with trayer and a session bus");
            return 1;
        }
        display = own.name;
    }
    MapWatcher watcher(display);
    if (!watcher.ok()) {
        fail("cannot connect to the X display");
        return 1;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(display));
    if (!own.busAddress.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QString::fromLocal8Bit(own.busAddress));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString tray = binDir + QStringLiteral("/halvik-tray");
    const QString bare = binDir + QStringLiteral("/halvik-bench-bare");
    const QString floor = binDir + QStringLiteral("/halvik-bench-floor");

    // One untimed round first, so no side pays for cold caches alone; each
    // round starts with the next side, so none always follows the same one.
    QList<double> trayMs, bareMs, floorMs, idle, guardMs;
    for (int round = -1; round < runs; ++round) {
        // What the tray program pays first of all for its lifetime guard:
        // starting the watchdog, until the call returns. Measured here, in a
        // process larger than the tray program is at that point, so if
        // anything on the high side.
        {
            QElapsedTimer clock;
            clock.start();
            const bool started = platform::startLifetimeGuard();
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            platform::stopLifetimeGuard();
            if (!started) {
                fail("could not start the lifetime guard");
                return 1;
            }
            if (round >= 0)
                guardMs.append(ms);
        }
        for (int turn = 0; turn < 3; ++turn) {
            const int side = (round + 1 + turn) % 3;
            Run run;
            if (side == 0)
                run = runOnce(watcher, tray, {}, "Halvik Connect", environment, 1500);
            else
                run = runOnce(watcher, side == 1 ? bare : floor, {}, side == 1 ? "bare" : "floor",
                              environment, 0);
            if (!run.ok)
                return 1;
            if (round < 0)
                continue;
            if (side == 0) {
                trayMs.append(run.ms);
                idle.append(run.rssMb);
            } else {
                (side == 1 ? bareMs : floorMs).append(run.ms);
            }
        }
    }
    const double trayMedian = bench::median(trayMs);
    const double bareMedian = bench::median(bareMs);
    const double floorMedian = bench::median(floorMs);
    bench::print("startup_ms", trayMedian);
    bench::print("bare_qt_ms", bareMedian);
    bench::print("startup_vs_bare_qt", trayMedian / bareMedian);
    bench::print("floor_ms", floorMedian);
    bench::print("floor_vs_bare_qt", floorMedian / bareMedian);
    bench::print("startup_vs_floor", trayMedian / floorMedian);
    bench::print("idle_rss_mb", bench::median(idle));
    bench::print("lifetime_guard_start_ms", bench::median(guardMs));
    bench::print("lifetime_guard_vs_startup", bench::median(guardMs) / trayMedian);
    return 0;
}

} // namespace

HALVIK_BENCH_COMMAND("startup", "process start to connect window shown, against a bare Qt program",
                     runStartup, false);

#endif
