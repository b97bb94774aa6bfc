/*
 * Prepares text so that labels, tool tips, buttons and notifications show it literally.
 */
#include "widgets/plaintext.h"

#include <QLabel>
#include <QTextDocument>

namespace halvik::widgets {

void setPlainText(QLabel* label, const QString& text)
{
    // Set before the text, so that the text is never tried as markup under an earlier format.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QString literalRichText(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

QString literalMnemonic(const QString& text)
{
    QString copy = text;
    // "R&D" becomes "R&&D", which a button shows as "R&D".
    return copy.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString notificationText(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace halvik::widgets
