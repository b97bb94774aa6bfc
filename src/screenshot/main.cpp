#include "screenshot/screenshot.h"

#include "screenshot/nodisplay.h"

#include <QApplication>

#include <optional>

int main(int argc, char* argv[])
{
    std::optional<NoDisplayExit> noDisplay(std::in_place, "screenshot");
    QApplication app(argc, argv);
    noDisplay.reset();
    Screenshot screenshot(app.devicePixelRatio());
    screenshot.setWindowState(Qt::WindowFullScreen);
    screenshot.setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    // Not shown here: the countdown shows it once the capture is taken.
    return app.exec();
}
