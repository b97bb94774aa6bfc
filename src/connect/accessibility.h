#pragma once

#include <QString>

class QAccessibleEvent;
class QObject;
class QWidget;

namespace halvik::a11y {

// Installs, once per process, the filter every accessibility event passes
// on its way to the platform's bridge (AT-SPI, UI Automation): the events of
// a line edit whose text is hidden (password echo, no echo) carry only its
// mask, never a typed character. The text interface of such a field already
// answers with nothing; its events are where the characters got out.
void installPasswordGuard();
bool passwordGuardInstalled();
// The guard itself: passes the event on, masked where it must be.
void guardEvent(QAccessibleEvent* event);

// Whether the object is a line edit whose text must not reach assistive
// technology.
bool isSecretField(const QObject* object);

// What the screen shows for `length` characters of a secret field: its mask
// characters (none for a field without echo).
QString maskOf(const QObject* field, qsizetype length);

// The interfaces the window's widgets need beyond Qt's own: the window lists
// its open context menus among its children (Qt leaves popups out of the
// tree), decorative widgets report themselves invisible, and the announcer
// is a notification. Installed once per process.
void installFactories();

// Makes the widget's interface again through the factories, if one was made
// before it was marked.
void remakeInterface(QWidget* widget);

// Marks a widget as decoration or a placeholder: assistive technology skips
// it and what is in it. Set before the widget is first asked for.
void setDecorative(QWidget* widget);

// A workspace's button: named `name` for assistive technology (its face
// shows two letters), checked while `shown`.
void setWorkspaceButton(QWidget* button, const QString& name);
void setWorkspaceShown(QWidget* button, bool shown);

// A child of `window` that speaks `text` as a notification; made once.
QWidget* makeAnnouncer(QWidget* window);
void announce(QWidget* announcer, const QString& text);

} // namespace halvik::a11y
