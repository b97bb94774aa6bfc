#include "app/instancechannel.h"
#include "app/instanceguard.h"
#include "app/nodisplay.h"
#include "app/options.h"
#include "app/paths.h"
#include "app/profilelock.h"
#include "app/stderrsink.h"
#include "app/translations.h"
#include "model/records.h"
#include "platform/home.h"
#include "platform/lifetimeguard.h"
#include "tray/tray.h"
#include "tray/trayhost.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QThread>

#include <cstdio>
#include <optional>

// The bundle registers itself by static initialisation; registering again is
// harmless and keeps it reachable however the program was linked.
static void registerResources()
{
    Q_INIT_RESOURCE(halvik_fonts);
    Q_INIT_RESOURCE(halvik_images);
    Q_INIT_RESOURCE(halvik_spinner);
    Q_INIT_RESOURCE(halvik_templates);
}

namespace {

// A later start hands its request to the copy that runs and ends; the copy
// may still be starting up, so it is tried for a while, never long.
constexpr int handOverMs = 1500;
// --quit waits this long for the running copy to end.
constexpr int quitWaitMs = 10000;

// This process found another copy holding the guard: what it was started
// for goes to that copy. The exit code of this process.
int handOver(InstanceGuard& guard, const options::Result& options, int argc, char* argv[])
{
    // For the local socket and the texts; no display is opened.
    QCoreApplication core(argc, argv);
    if (options.quit) {
        translations::install();
        const QDeadlineTimer deadline(quitWaitMs);
        instance::sendAndWaitForEnd(guard.serverName(), instance::Request::Quit, deadline);
        // Ended is when the guard is free: the copy lets it go last.
        while (!guard.claim()) {
            if (deadline.hasExpired()) {
                std::fputs(QObject::tr("halvik-tray: the running copy did not end within %1 s.\n")
                               .arg(quitWaitMs / 1000)
                               .toLocal8Bit()
                               .constData(),
                           stderr);
                return 1;
            }
            QThread::msleep(50);
        }
        guard.release();
        return 0;
    }
    // Started at logon while a copy runs: nothing to bring up.
    if (!options.autoStart)
        instance::send(guard.serverName(), instance::Request::Show, QDeadlineTimer(handOverMs));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // --help, --version and a wrong option end here, before anything else.
    options::Result options;
    if (const std::optional<int> exitCode = options::handleCommandLine(argc, argv, &options))
        return *exitCode;
    // Every file the program keeps lies under the home folder: without one
    // there is nowhere to keep them, and the root folder is not the place.
    if (!platform::settleHome()) {
        // An application object only to carry the user's language.
        QCoreApplication language(argc, argv);
        translations::install();
        std::fputs(QObject::tr("halvik-tray: no home folder to keep its files in: HOME is unset or "
                               "unusable, and the password database names none.\n")
                       .toLocal8Bit()
                       .constData(),
                   stderr);
        return 1;
    }
    // One copy per user and profile. A later start hands its request to the
    // copy that runs and ends, before it opens a display or starts anything.
    InstanceGuard guard(halvik::paths::dataDir());
    if (!guard.claim())
        return handOver(guard, options, argc, argv);
    if (options.quit)
        return 0; // nothing runs that could be asked to quit
    // Then, while the program is one thread holding nothing the watchdog
    // must not keep: no runner's processes outlive the program, however it
    // ends.
    platform::startLifetimeGuard();
    // Diagnostics never hold up the window, whoever reads them or not.
    stderrsink::install();

    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    registerRecordMetaTypes();

    // A copy whose guard lies elsewhere (a session with another runtime
    // folder, another machine on a shared home folder) passes the guard; the
    // profile folder's lock stops it. The lock file is written through
    // to the disk while the application object is made, and the outcome
    // waited for before anything uses the profile folder.
    ProfileLock profileLock;
    profileLock.startClaim();

    registerResources();

    // The desktop entry the windows belong to: docks and task bars take its
    // icon and name, and can pin it (on Wayland this is the app id; on X11
    // the entry's StartupWMClass names the program's window class).
    QGuiApplication::setDesktopFileName(QStringLiteral("app.halvik.tray"));

    std::optional<NoDisplayExit> noDisplay(std::in_place, "halvik-tray");
    QApplication app(argc, argv);
    noDisplay.reset();
    if (!profileLock.claim())
        return 0;
    translations::install();

    // Later starts reach this copy here. Their requests wait in the channel
    // until the event loop runs, when the tray exists to carry them out.
    instance::Server instanceServer(guard.serverName());
    instanceServer.listen();

    // Started at logon, the program may come up before the desktop's panel:
    // it gives the panel time to bring up its tray.
    if (options.autoStart)
        trayhost::waitUntil(trayhost::present, trayhost::logonWait, trayhost::lookInterval);

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        QMessageBox::critical(nullptr, QObject::tr("Halvik"),
                              QObject::tr("Halvik couldn't detect any system tray on this system."),
                              QMessageBox::Ok, QMessageBox::NoButton);
        return 1;
    }

    QApplication::setQuitOnLastWindowClosed(false);

    Tray tray;
    tray.hide();
    QObject::connect(&instanceServer, &instance::Server::requested, &tray,
                     [&tray](instance::Request request) {
                         switch (request) {
                         case instance::Request::Show:
                             tray.open();
                             break;
                         case instance::Request::Quit:
                             tray.quit();
                             break;
                         }
                     });
    return app.exec();
}
