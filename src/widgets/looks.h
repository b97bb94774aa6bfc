#pragma once

#include <QColor>
#include <QString>

class QWidget;

// The program's looks beyond each widget's own style sheet: the focus ring
// shown while the keyboard has given a widget focus, and the high-contrast
// variant of every style sheet.
namespace halvik::widgets {

// Set to true on a widget while it has focus that came from the keyboard
// (Tab, a shortcut, or a move made by the program after a key press); false
// otherwise. Style sheets draw the focus ring with a rule on it, e.g.
// QPushButton[keyboardFocus="true"]{border: 2px solid #fff}.
inline constexpr char keyboardFocusProperty[] = "keyboardFocus";

// The colour of the focus ring in the default look.
inline constexpr char focusRingColor[] = "#fff";

// Starts following focus changes for the whole application (once; later calls
// do nothing). Needs the application object.
void trackKeyboardFocus();

// Whether the high-contrast look is on. Turning it on rewrites the style sheet
// of every widget, now and of those made later; turning it off gives each its
// own sheet back.
bool highContrast();
void setHighContrast(bool on);

// A style sheet in the high-contrast look: surfaces dark, texts light, accents
// deep enough for light text, borders either a neutral grey or, where they
// were light (focus rings), a bright yellow.
QString highContrastSheet(const QString& sheet);

// Relative luminance and contrast ratio of two colours, as accessibility
// guidelines define them.
double relativeLuminance(const QColor& color);
double contrastRatio(const QColor& a, const QColor& b);

} // namespace halvik::widgets
