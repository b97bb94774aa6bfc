#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace halvik::widgets {

// What every form of the kit starts from: its object name unless one is set, a
// starting size, the default font drawn antialiased, a filled background, no
// style sheet of its own, its window title, and its slots connected by name.
void applyFormDefaults(QWidget* form, const QString& objectName, QSize size, const QString& title);

} // namespace halvik::widgets
