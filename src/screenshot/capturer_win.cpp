#include "screenshot/screencapturer.h"

ScreenCapturer* platformScreenCapturer()
{
    // QScreen::grabWindow reads the Windows desktop directly.
    return nullptr;
}
