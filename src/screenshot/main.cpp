#include "screenshot/commandline.h"
#include "screenshot/screencapturer.h"
#include "screenshot/screenshot.h"

#include "screenshot/nodisplay.h"

#include <QApplication>

#include <optional>

int main(int argc, char* argv[])
{
    // --help, --version and a wrong option end here: no display, no countdown.
    if (const std::optional<int> exitCode = screenshotcli::handleCommandLine(argc, argv))
        return *exitCode;

    // An id of its own (on Wayland the app id), not the generic program
    // name, which other programs share.
    QGuiApplication::setDesktopFileName(QStringLiteral("app.halvik.screenshot"));

    std::optional<NoDisplayExit> noDisplay(std::in_place, "screenshot");
    QApplication app(argc, argv);
    noDisplay.reset();
    screenshotcli::installTranslations();
    Screenshot screenshot(app.devicePixelRatio());
    if (ScreenCapturer* capturer = platformScreenCapturer())
        screenshot.setCapturer(capturer);
    screenshot.setWindowState(Qt::WindowFullScreen);
    screenshot.setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    // Not shown here: the countdown shows it once the capture is taken.
    return app.exec();
}
