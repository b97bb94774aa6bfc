#include "screenshot/screenshot.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Screenshot screenshot(app.devicePixelRatio());
    screenshot.setWindowState(Qt::WindowFullScreen);
    screenshot.setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    // Not shown here: the countdown shows it once the capture is taken.
    return app.exec();
}
