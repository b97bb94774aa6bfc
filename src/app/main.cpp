#include "app/instanceguard.h"
#include "app/nodisplay.h"
#include "app/options.h"
#include "app/profilelock.h"
#include "app/stderrsink.h"
#include "app/translations.h"
#include "model/records.h"
#include "platform/home.h"
#include "platform/lifetimeguard.h"
#include "tray/tray.h"
#include "tray/trayhost.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

// The bundle registers itself by static initialisation; registering again is
// harmless and keeps it reachable however the program was linked.
static void registerResources()
{
    Q_INIT_RESOURCE(halvik_fonts);
    Q_INIT_RESOURCE(halvik_images);
    Q_INIT_RESOURCE(halvik_spinner);
    Q_INIT_RESOURCE(halvik_templates);
}

int main(int argc, char* argv[])
{
    // --help, --version and a wrong option end here, before anything else.
    if (const std::optional<int> exitCode = options::handleCommandLine(argc, argv))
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
    // Then, while the program is one thread holding nothing the watchdog
    // must not keep: no runner's processes outlive the program, however it
    // ends.
    platform::startLifetimeGuard();
    // Diagnostics never hold up the window, whoever reads them or not.
    stderrsink::install();

    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    registerRecordMetaTypes();

    InstanceGuard guard(QString::fromLatin1(InstanceGuard::applicationKey));
    if (!guard.claim())
        return 0;
    // A copy with another temporary folder passes the guard; the profile
    // folder's lock stops it the same way. The lock file is written through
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

    // Started at logon, the program may come up before the desktop's panel:
    // it gives the panel time to bring up its tray.
    if (options::parse(QCoreApplication::arguments()).autoStart)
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
    const int result = app.exec();
    // The loop has ended and every child is stopped: what follows (the
    // windows, the single-instance guard's shared memory) must not keep the
    // program alive. Qt waits without a limit for the guard's system
    // semaphore, which another copy ending at the same moment can leave
    // taken; the program then ends all the same.
    std::thread([result] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::_Exit(result);
    }).detach();
    return result;
}
