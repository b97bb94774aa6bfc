/*
 * Draws names cut to the widget's width while text() keeps the whole name. In both classes
 * shownText() works out the cut from the current width, and isElided() compares it with text(), so
 * nothing is stored that a resize or a new text could leave stale. Painting and tool tips both ask
 * isElided(): a name that fits goes to the Qt base class untouched, and one that does not is drawn
 * short and offered whole as the tip.
 */
#include "widgets/elided.h"

#include "widgets/plaintext.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>

namespace {

// The least width a name is squeezed to: an ellipsis after a letter or two.
int leastWidth(const QFontMetrics& metrics)
{
    return metrics.horizontalAdvance(QStringLiteral("MM\u2026"));
}

// Shows the whole name as the tool tip when what is drawn is cut short and
// no other tip was given.
bool showNameTip(QWidget* widget, QEvent* event, bool elided, const QString& name)
{
    // False passes the event on to the base class, which shows a tip set on the widget itself.
    if (event->type() != QEvent::ToolTip || !elided || !widget->toolTip().isEmpty())
        return false;
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), halvik::widgets::nameToolTip(name),
                       widget);
    return true;
}

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    // A name holding markup, such as "<b>", is measured and drawn as the characters it has.
    setTextFormat(Qt::PlainText);
}

ElidedLabel::~ElidedLabel() = default;

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize full = QLabel::minimumSizeHint();
    // The width outside the text (frame, margins, indent) is added, so that the ellipsis still
    // fits inside it.
    const int least = leastWidth(fontMetrics()) + (width() - textRect().width());
    return QSize(qMin(full.width(), least), full.height());
}

QRect ElidedLabel::textRect() const
{
    // A negative indent() means that Qt picks one; it counts as zero here.
    const int inset = margin() + qMax(0, indent());
    return contentsRect().adjusted(inset, 0, -inset, 0);
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, textRect().width());
}

bool ElidedLabel::isElided() const
{
    return shownText() != text();
}

bool ElidedLabel::event(QEvent* event)
{
    if (showNameTip(this, event, isElided(), text()))
        return true;
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    if (!isElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, textRect(), int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          shownText(), foregroundRole());
}

ElidedButton::ElidedButton(QWidget* parent) : QPushButton(parent) {}

ElidedButton::~ElidedButton() = default;

QSize ElidedButton::minimumSizeHint() const
{
    const QSize full = QPushButton::minimumSizeHint();
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const int frame = width() - contents.width();
    return QSize(qMin(full.width(), leastWidth(fontMetrics()) + qMax(0, frame)), full.height());
}

int ElidedButton::textWidth() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    int available = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
    // The icon and a gap of 4 pixels come off the room for text.
    if (!icon().isNull())
        available -= iconSize().width() + 4;
    return qMax(0, available);
}

QString ElidedButton::shownText() const
{
    // "&&" stands for one "&" on a button; the ellipsis is worked out on what
    // is drawn.
    QString drawn = text();
    drawn.replace(QLatin1String("&&"), QLatin1String("&"));
    const QString elided = fontMetrics().elidedText(drawn, Qt::ElideRight, textWidth());
    // A name that fits is returned as text() itself, since isElided() compares with that: for
    // "R&&D", returning the drawn "R&D" would look like a cut at any width.
    return elided == drawn ? text() : halvik::widgets::literalMnemonic(elided);
}

bool ElidedButton::isElided() const
{
    return shownText() != text();
}

bool ElidedButton::event(QEvent* event)
{
    // text() returns a copy, so the button's own text keeps its "&&".
    if (showNameTip(this, event, isElided(), text().replace(QLatin1String("&&"), QLatin1String("&"))))
        return true;
    return QPushButton::event(event);
}

void ElidedButton::paintEvent(QPaintEvent* event)
{
    if (!isElided()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the style option gets the short text; frame, icon and state are drawn as usual.
    option.text = shownText();
    painter.drawControl(QStyle::CE_PushButton, option);
}
