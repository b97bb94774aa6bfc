#include "connect/styleddialogform.h"

#include "connect/accessibility.h"
#include "connect/connectdialog.h"
#include "widgets/images.h"
#include "widgets/plaintext.h"
#include "widgets/qbutton.h"

#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

namespace {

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

void StyledDialogForm::setupUi(QDialog* dialog, DialogIcon icon, const QString& title, const QString& text,
                               bool confirmation, bool rounded, const QFont& regularFont,
                               const QFont& semiBoldFont)
{
    frame = new QWidget;
    frame->setObjectName(QStringLiteral("dialog_widget"));
    frame->setStyleSheet(
        QStringLiteral(
            "QWidget#dialog_widget{background-color: #36393f; border-radius: %1; border: 1px solid #202225;}")
            .arg(rounded ? QStringLiteral("8px") : QStringLiteral("0px")));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setSpacing(6);
    frameLayout->setContentsMargins(0, 0, 0, 0);

    titleLabel = new QLabel;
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
    iconLabel = new QLabel;
    iconLabel->setObjectName(QStringLiteral("dialog_icon"));
    halvik::a11y::setDecorative(iconLabel);
    iconLabel->setPixmap(iconPixmap(icon));
    iconLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    iconLabel->setStyleSheet(QStringLiteral("padding: 4px 0px 4px 4px"));
    body->addWidget(iconLabel);
    auto* textColumn = new QVBoxLayout;
    textColumn->setSpacing(0);
    textLabel = new QLabel;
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
    if (confirmation) {
        yesButton = dialogButton(tr("Yes"));
        noButton = dialogButton(tr("No"));
        buttons->addWidget(yesButton);
        buttons->addWidget(noButton);
    } else {
        okButton = dialogButton(tr("OK"));
        buttons->addWidget(okButton);
    }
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
}
