#include "app/instanceguard.h"
#include "app/options.h"
#include "app/translations.h"
#include "model/records.h"
#include "tray/tray.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>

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

    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    registerRecordMetaTypes();

    InstanceGuard guard(QString::fromLatin1(InstanceGuard::applicationKey));
    if (!guard.claim())
        return 0;

    registerResources();

    QApplication app(argc, argv);
    translations::install();

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        QMessageBox::critical(nullptr, QObject::tr("Halvik"),
                              QObject::tr("Halvik couldn't detect any system tray on this system."),
                              QMessageBox::Ok, QMessageBox::NoButton);
        return 1;
    }

    QApplication::setQuitOnLastWindowClosed(false);

    Tray tray;
    tray.hide();
    return app.exec();
}
