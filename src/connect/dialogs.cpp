// The window's own message and confirmation dialogs: frameless, styled like
// the window, shown without blocking. The answer arrives through the buttons.

#include "connect/accessibility.h"
#include "connect/connectdialog.h"

#include "widgets/images.h"
#include "widgets/plaintext.h"
#include "widgets/qbutton.h"
#include "widgets/windowsystem.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Escape (QDialog::reject) must count as an answer rather than merely hide
// the dialog: "OK" for a message, "No" for a confirmation.
class StyledDialog : public QDialog
{
public:
    std::function<void()> onEscape;
    bool answered = false;

    void reject() override
    {
        if (!answered && onEscape) {
            onEscape();
            return;
        }
        QDialog::reject();
    }
};

QPixmap iconPixmap(DialogIcon icon)
{
    switch (icon) {
    case DialogIcon::Error:
        return halvik::widgets::sharpPixmap(QStringLiteral(":/images/error.png"), QSize(32, 32));
    case DialogIcon::Info:
        return halvik::widgets::sharpPixmap(QStringLiteral(":/images/info.png"), QSize(32, 32));
    case DialogIcon::Warning:
        return halvik::widgets::sharpPixmap(QStringLiteral(":/images/warning.png"), QSize(37, 32));
    }
    return QPixmap();
}

QButton* dialogButton(const QString& text)
{
    auto* button = new QButton({QStringLiteral("#c0cdda"), QStringLiteral("#202225"),
                                QStringLiteral("#2f3136"), QStringLiteral("#292b2f")},
                               {QStringLiteral("#8e9297"), QStringLiteral("#ecf2f5")},
                               {QStringLiteral("6px")}, QStringLiteral("transparent"), QStringLiteral("0px"),
                               QStringLiteral("8px 16px"), QStringLiteral("64px"), QStringLiteral("18px"));
    button->setText(text);
    return button;
}

} // namespace

void ConnectDialog::showMessageDialog(DialogIcon icon, QString title, QString text)
{
    showStyledDialog(icon, title, text, nullptr, false);
}

void ConnectDialog::showConfirmDialog(DialogIcon icon, QString title, QString text,
                                      std::function<void(bool)> answer)
{
    showStyledDialog(icon, title, text, std::move(answer), true);
}

void ConnectDialog::showMessageOnce(const QObject* source, const QString& kind, DialogIcon icon,
                                    const QString& title, const QString& text)
{
    const QPair<const QObject*, QString> key(source, kind);
    if (const QPointer<QDialog> open = sourceMessages.value(key); open && open->isVisible())
        return;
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
    const bool rounded = halvik::widgets::translucencyAvailable();
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("dialog_widget"));
    frame->setStyleSheet(
        QStringLiteral(
            "QWidget#dialog_widget{background-color: #36393f; border-radius: %1; border: 1px solid #202225;}")
            .arg(rounded ? QStringLiteral("8px") : QStringLiteral("0px")));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setSpacing(6);
    frameLayout->setContentsMargins(0, 0, 0, 0);

    auto* titleLabel = new QLabel;
    halvik::widgets::setPlainText(titleLabel, title);
    titleLabel->setObjectName(QStringLiteral("dialog_title"));
    titleLabel->setFont(semiBoldFont);
    titleLabel->setWordWrap(true);
    titleLabel->setAlignment(Qt::AlignLeft);
    titleLabel->setStyleSheet(
        QStringLiteral("color: #ecf2f5; font-size: 1.2em; margin-bottom: 8px; padding: 4px 8px 0px 0px; "
                       "background-color: #292b2f; padding: 8px; border-top-left-radius: %1; "
                       "border-top-right-radius: %1;")
            .arg(rounded ? QStringLiteral("8px") : QStringLiteral("0px")));
    frameLayout->addWidget(titleLabel);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(8, 8, 8, 8);
    auto* iconLabel = new QLabel;
    iconLabel->setObjectName(QStringLiteral("dialog_icon"));
    halvik::a11y::setDecorative(iconLabel);
    iconLabel->setPixmap(iconPixmap(icon));
    iconLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    iconLabel->setStyleSheet(QStringLiteral("padding: 4px 0px 4px 4px"));
    body->addWidget(iconLabel);
    auto* textColumn = new QVBoxLayout;
    textColumn->setSpacing(0);
    auto* textLabel = new QLabel;
    halvik::widgets::setPlainText(textLabel, text);
    textLabel->setObjectName(QStringLiteral("dialog_text"));
    textLabel->setFont(regularFont);
    textLabel->setStyleSheet(QStringLiteral("color: #ecf2f5; font-size: 1.2em; padding: 0px 8px 4px 2px;"));
    textLabel->setWordWrap(true);
    textLabel->setAlignment(Qt::AlignLeft);
    textLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    textColumn->addWidget(textLabel);
    body->addLayout(textColumn);
    frameLayout->addLayout(body);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 0, 8, 8);
    buttons->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Fixed));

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
        QButton* yesButton = dialogButton(tr("Yes"));
        QButton* noButton = dialogButton(tr("No"));
        connect(yesButton, &QPushButton::clicked, this, [finish] { finish(true); });
        connect(noButton, &QPushButton::clicked, this, [finish] { finish(false); });
        buttons->addWidget(yesButton);
        buttons->addWidget(noButton);
    } else {
        QButton* okButton = dialogButton(tr("OK"));
        connect(okButton, &QPushButton::clicked, this, [finish] { finish(true); });
        buttons->addWidget(okButton);
    }
    dialog->onEscape = [finish] {
        finish(false);
    };

    buttons->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Fixed));
    frameLayout->addLayout(buttons);

    auto* dialogLayout = new QVBoxLayout(dialog);
    dialogLayout->addWidget(frame);
    dialog->setModal(true);
    if (rounded) {
        dialog->setStyleSheet(QStringLiteral("QDialog{padding: 12px;}"));
        dialog->setAttribute(Qt::WA_TranslucentBackground);
    } else {
        dialogLayout->setContentsMargins(0, 0, 0, 0);
    }
    dialog->setWindowFlags(Qt::FramelessWindowHint);
    // Read by its title as it opens, its text after.
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    dialog->setAccessibleDescription(text);
    dialog->show();
    return dialog;
}
