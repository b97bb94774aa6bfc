#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace halvik::widgets {

// What every form of the kit starts from: its object name unless one is set, a
// starting size, the default font drawn antialiased, a filled background, no
// style sheet of its own and its window title. A form connects its own slots:
// connecting them by name searches every method of the class, for each of the
// many buttons and grips a window is built from.
void applyFormDefaults(QWidget* form, const QString& objectName, QSize size, const QString& title);

} // namespace halvik::widgets
