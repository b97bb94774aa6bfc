/*
 * Resets a widget to a common starting look, overwriting everything but an object name already
 * set.
 */
#include "widgets/formdefaults.h"

#include <QFont>
#include <QWidget>

namespace halvik::widgets {

void applyFormDefaults(QWidget* form, const QString& objectName, QSize size, const QString& title)
{
    if (form->objectName().isEmpty())
        form->setObjectName(objectName);
    form->resize(size);
    QFont font;
    font.setStyleStrategy(QFont::PreferAntialias);
    form->setFont(font);
    form->setAutoFillBackground(true);
    // Callers with a style sheet of their own must set it afterwards.
    form->setStyleSheet(QString());
    form->setWindowTitle(title);
}

} // namespace halvik::widgets
