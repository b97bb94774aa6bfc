#pragma once

// The connect window's styled dialogs as its tests find and answer them.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// The styled dialogs on screen, oldest first.
inline QList<QDialog*> visibleDialogs()
{
    QList<QDialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->findChild<QWidget*>(QStringLiteral("dialog_widget")))
            found.append(dialog);
    }
    return found;
}

inline QString dialogText(QDialog* dialog, const char* which)
{
    auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(which));
    return label ? label->text() : QString();
}

// The button of a dialog that reads this text; null when there is none.
inline QPushButton* dialogButton(QDialog* dialog, const QString& text)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

inline void answerDialog(QDialog* dialog, const QString& text)
{
    QPushButton* button = dialogButton(dialog, text);
    if (!button)
        QFAIL(qPrintable(QStringLiteral("no button ") + text));
    button->click();
}

inline void closeAllDialogs()
{
    for (QDialog* dialog : visibleDialogs())
        QTest::keyClick(dialog, Qt::Key_Escape);
}
