#pragma once

// The widget tree of the window's styled message and confirmation dialogs,
// in the manner of a designer form: setupUi() builds it into the dialog and
// keeps the answer buttons, which the window connects. A message has OK, a
// confirmation Yes and No; the buttons a dialog does not have stay null.
//
// The texts are the window's: they are translated in its context.

#include <QCoreApplication>

enum class DialogIcon;
class QButton;
class QDialog;
class QFont;
class QLabel;
class QString;
class QWidget;

class StyledDialogForm
{
    Q_DECLARE_TR_FUNCTIONS(ConnectDialog)

public:
    QWidget* frame = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* iconLabel = nullptr;
    QLabel* textLabel = nullptr;
    QButton* yesButton = nullptr;
    QButton* noButton = nullptr;
    QButton* okButton = nullptr;

    // `rounded`: corners on a translucent margin, for window systems that
    // show translucency; otherwise the frame fills the dialog, square.
    void setupUi(QDialog* dialog, DialogIcon icon, const QString& title, const QString& text,
                 bool confirmation, bool rounded, const QFont& regularFont, const QFont& semiBoldFont);
};
