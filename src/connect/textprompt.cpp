#include "connect/textprompt.h"

#include "runner/prochandler.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace {

QPointer<QInputDialog> openPrompt;

void closeOpenPrompt()
{
    if (openPrompt)
        openPrompt->reject();
}

} // namespace

std::optional<QString> askInDialog(const QString& label, const QString& initialText)
{
    // Without a widget application there is nobody to ask: treat it as cancelled.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    QInputDialog dialog;
    openPrompt = &dialog;
    dialog.setWindowTitle(ProcHandler::tr("Halvik"));
    // The label is the runner's text: made plain before it is set, so that
    // markup in it is never rendered (nor an image in it read).
    dialog.setLabelText(QString());
    for (QLabel* child : dialog.findChildren<QLabel*>())
        child->setTextFormat(Qt::PlainText);
    dialog.setLabelText(label);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setTextValue(initialText);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

void installDialogPrompt(ProcHandler* handler)
{
    ProcHandler::setPromptCloser(closeOpenPrompt);
    handler->setTextPrompt(askInDialog);
}
