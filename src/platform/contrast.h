#pragma once

#include <QObject>

#include <functional>

// Whether the user has asked the system for a high-contrast look. On Windows
// this is the high-contrast accessibility setting; elsewhere GNOME's
// "high-contrast" key of org.gnome.desktop.a11y.interface, read through the
// gsettings tool where there is one.
namespace platform {

// Calls `answer` on the calling thread with the system's choice, perhaps
// after this returns (the tool runs in the background). Where the setting
// cannot be read (no such tool, no such key), `answer` is never called. Ends
// with `context`.
void askHighContrast(QObject* context, std::function<void(bool)> answer);

} // namespace platform
