/*
 * Prepares texts for Qt widgets that might otherwise read markup or "&" in them. The cuts made for
 * initials and tool tips both rest on one list of grapheme bounds, and a button's text is escaped
 * only after it has been cut.
 */
#include "widgets/plaintext.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTextBoundaryFinder>
#include <QTextDocument>

namespace halvik::widgets {

void setPlainText(QLabel* label, const QString& text)
{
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
    return copy.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString notificationText(const QString& text)
{
    return text.toHtmlEscaped();
}

namespace {

// Where each grapheme cluster of text starts, and its end.
QList<qsizetype> graphemeBounds(const QString& text)
{
    // n clusters give n + 1 bounds: "abc" yields 0, 1, 2, 3, and an empty text just 0.
    QList<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0 && at <= text.size(); at = finder.toNextBoundary()) {
        bounds.append(at);
        if (at == text.size())
            break;
    }
    return bounds;
}

} // namespace

QString initials(const QString& name, int count)
{
    const QList<qsizetype> bounds = graphemeBounds(name);
    const qsizetype end = bounds.size() > count ? bounds.at(count) : name.size();
    return name.left(end).toUpper();
}

void showInitials(QAbstractButton* button, const QString& name)
{
    // Escaping last keeps the pair whole: "&bc" is cut to "&B" and becomes "&&B", whereas cutting
    // "&&bc" would leave a bare mnemonic marker.
    button->setText(literalMnemonic(initials(name)));
    button->setToolTip(nameToolTip(name));
}

QString nameToolTip(const QString& name, int lineLength)
{
    const QList<qsizetype> bounds = graphemeBounds(name);
    if (bounds.size() - 1 <= lineLength)
        return literalRichText(name);
    QStringList lines;
    for (qsizetype i = 0; i + 1 < bounds.size(); i += lineLength) {
        // With 130 clusters and lineLength 60, lines start at clusters 0, 60 and 120, and the last
        // end is held to bound 130.
        const qsizetype end = bounds.at(qMin(i + lineLength, bounds.size() - 1));
        lines.append(name.mid(bounds.at(i), end - bounds.at(i)).toHtmlEscaped());
    }
    return QStringLiteral("<p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

} // namespace halvik::widgets
