#pragma once

#include <QImage>
#include <QObject>
#include <QString>

// A way of reading the screen for window systems where a program cannot read
// it itself with QScreen::grabWindow (Wayland, where the desktop portal does
// it). Where grabWindow works (X11, Windows) there is none.
class ScreenCapturer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts one capture. Exactly one of captured() and failed() follows,
    // never both, and never before this returns.
    virtual void capture() = 0;

Q_SIGNALS:
    void captured(const QImage& image);
    void failed(const QString& reason);
};

// The capturer the running window system needs, or null where the program
// reads the screen itself. Made after the application object.
ScreenCapturer* platformScreenCapturer();
