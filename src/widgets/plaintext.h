#pragma once

#include <QString>

class QAbstractButton;
class QLabel;

// Text that comes from the runner or the credentials file (robot names,
// workspace names, prompts) is only ever shown as text: markup in it is never
// rendered, so it can neither change the looks nor make the GUI thread read a
// file (an <img> of a pipe or of /dev/zero).
namespace halvik::widgets {

// Makes a label show its text as is, whatever it looks like.
void setPlainText(QLabel* label, const QString& text);

// For places that decide by Qt::mightBeRichText whether to render markup
// (tool tips, the tray's notification balloon): text that would be taken for
// markup comes back as markup that shows it literally; other text unchanged.
QString literalRichText(const QString& text);

// For buttons and menu entries, where "&" marks a shortcut letter.
QString literalMnemonic(const QString& text);

// For desktop notifications, whose body may be read as markup: escaped.
QString notificationText(const QString& text);

// The first `count` user-perceived characters of a name (a letter with its
// accents, an emoji with its modifiers), upper-cased: never half of one.
QString initials(const QString& name, int count = 2);

// A workspace button: the name's initials on it, the whole name as its tip.
void showInitials(QAbstractButton* button, const QString& name);

// A name for a tool tip: the whole of it, broken into lines of at most
// `lineLength` characters so that a long name stays a narrow tip.
QString nameToolTip(const QString& name, int lineLength = 60);

} // namespace halvik::widgets
