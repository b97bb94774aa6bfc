// The window's own message and confirmation dialogs: frameless, styled like
// the window, shown without blocking. The answer arrives through the buttons.

#include "connect/connectdialog.h"
#include "connect/styleddialogform.h"

#include "widgets/qbutton.h"
#include "widgets/windowsystem.h"

#include <QDialog>

namespace {

// Escape (QDialog::reject) must count as an answer rather than merely hide
// the dialog: "OK" for a message, "No" for a confirmation.
class StyledDialog : public QDialog
{
public:
    // Empty until showStyledDialog() sets it near its end; while it is empty, reject() falls back
    // to the plain QDialog behaviour.
    std::function<void()> onEscape;
    // Kept in the dialog rather than in the callbacks, because each button and onEscape hold their
    // own copy of the finish lambda and must see the same state.
    bool answered = false;

    void reject() override
    {
        // The first pass hands over to onEscape and returns with the dialog still up. That
        // callback sets answered and calls close(), whose close event comes back here, and this
        // second pass does the hiding.
        if (!answered && onEscape) {
            onEscape();
            return;
        }
        QDialog::reject();
    }
};

} // namespace

// With no answer callback, OK and Escape do the same thing: they close the dialog.
void ConnectDialog::showMessageDialog(DialogIcon icon, QString title, QString text)
{
    showStyledDialog(icon, title, text, nullptr, false);
}

// The callback runs at most once, with true for Yes and false for No or Escape. The call returns
// before the user has chosen, so work that depends on the choice belongs in the callback.
void ConnectDialog::showConfirmDialog(DialogIcon icon, QString title, QString text,
                                      std::function<void(bool)> answer)
{
    showStyledDialog(icon, title, text, std::move(answer), true);
}

void ConnectDialog::showMessageOnce(const QObject* source, const QString& kind, DialogIcon icon,
                                    const QString& title, const QString& text)
{
    const QPair<const QObject*, QString> key(source, kind);
    // Only the same kind from the same source is held back. Once that dialog is closed, the next
    // such message is shown again.
    if (const QPointer<QDialog> open = sourceMessages.value(key); open && open->isVisible())
        return;
    // The entry stays in the map after its dialog has gone, so a message shown a second time finds
    // the key and does not add another destroyed connection.
    if (!sourceMessages.contains(key)) {
        // The entry lives as long as its source; a later object at the same
        // address is another source.
        connect(source, &QObject::destroyed, &sourceMessagesContext,
                [this, key] { sourceMessages.remove(key); });
    }
    sourceMessages.insert(key, showStyledDialog(icon, title, text, nullptr, false));
}

QDialog* ConnectDialog::showStyledDialog(DialogIcon icon, const QString& title, const QString& text,
                                         std::function<void(bool)> answer, bool confirmation)
{
    dialogOpen = true;

    auto* dialog = new StyledDialog;
    openDialogs.removeIf([](const QPointer<QDialog>& open) { return open.isNull(); });
    openDialogs.append(dialog);

    // Rounded on a transparent margin where the window system can show
    // translucency; elsewhere the margin would show black, so the frame
    // fills the dialog, square.
    StyledDialogForm form;
    form.setupUi(dialog, icon, title, text, confirmation, halvik::widgets::translucencyAvailable(),
                 regularFont, semiBoldFont);

    // Every way out of the dialog ends here exactly once: the answer first (so
    // a callback that opens another dialog does so while this one is still
    // up), then the dialog goes.
    QPointer<StyledDialog> guard(dialog);
    auto finish = [this, guard, answer](bool yes) {
        if (!guard || guard->answered)
            return;
        guard->answered = true;
        if (answer)
            answer(yes);
        if (guard) {
            guard->close();
            guard->deleteLater();
        }
        dialogOpen = false;
    };

    if (confirmation) {
        connect(form.yesButton, &QPushButton::clicked, this, [finish] { finish(true); });
        connect(form.noButton, &QPushButton::clicked, this, [finish] { finish(false); });
    } else {
        connect(form.okButton, &QPushButton::clicked, this, [finish] { finish(true); });
    }
    dialog->onEscape = [finish] {
        finish(false);
    };
    dialog->show();
    return dialog;
}
