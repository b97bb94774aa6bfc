#include "widgets/looks.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace halvik::widgets {

namespace {

// Dynamic properties that remember a widget's own sheet while the
// high-contrast look is on, and the rewritten sheet that was applied.
constexpr char ownSheetProperty[] = "halvikOwnStyleSheet";
constexpr char appliedSheetProperty[] = "halvikAppliedStyleSheet";

bool highContrastOn = false;

double channel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double unchannel(double linear)
{
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

QString hex(const QColor& color)
{
    return color.name(QColor::HexRgb);
}

// The same hue with its luminance brought down to `target`: deep enough for
// white and light grey text, still told apart from the black surfaces.
QColor deepened(const QColor& color, double target)
{
    const double luminance = relativeLuminance(color);
    if (luminance <= target)
        return color;
    const double scale = target / luminance;
    return QColor::fromRgbF(float(unchannel(channel(color.redF()) * scale)),
                            float(unchannel(channel(color.greenF()) * scale)),
                            float(unchannel(channel(color.blueF()) * scale)));
}

enum class Role
{
    Text,
    Surface,
    Line,
    Other
};

Role roleOf(const QString& property)
{
    const QString name = property.trimmed().toLower();
    if (name == QLatin1String("color") || name == QLatin1String("selection-color"))
        return Role::Text;
    if (name == QLatin1String("background") || name == QLatin1String("background-color") ||
        name == QLatin1String("selection-background-color") ||
        name == QLatin1String("qproperty-selectedbackground"))
        return Role::Surface;
    if (name.startsWith(QLatin1String("border")) || name.startsWith(QLatin1String("outline")))
        return Role::Line;
    return Role::Other;
}

QColor highContrastColor(const QColor& color, Role role)
{
    const double luminance = relativeLuminance(color);
    switch (role) {
    case Role::Text:
        // Light texts white; muted ones (offline, disabled, the version)
        // a light grey that stays apart from white.
        return luminance >= 0.3 ? QColor(0xff, 0xff, 0xff) : QColor(0xe0, 0xe0, 0xe0);
    case Role::Surface: {
        // The dark surfaces black, with hover, selection and fields kept
        // apart as greys; every lighter surface (accents, badges,
        // selections) deepened in its own hue.
        static const QHash<QString, QString> surfaces{
            {QStringLiteral("#34373c"), QStringLiteral("#262626")},
            {QStringLiteral("#393c43"), QStringLiteral("#333333")},
            {QStringLiteral("#40444b"), QStringLiteral("#1f1f1f")},
            {QStringLiteral("#343a41"), QStringLiteral("#1f1f1f")},
        };
        const QString known = surfaces.value(hex(color));
        if (!known.isEmpty())
            return QColor(known);
        if (luminance < 0.05)
            return QColor(0, 0, 0);
        return deepened(color, 0.12);
    }
    case Role::Line:
        // Light lines are focus rings: bright yellow; others a grey that a
        // ring stands out from.
        return luminance >= 0.5 ? QColor(0xff, 0xd7, 0x00) : QColor(0x6e, 0x6e, 0x6e);
    case Role::Other:
        break;
    }
    return color;
}

void applySheet(QWidget* widget)
{
    const QString own = widget->property(ownSheetProperty).toString();
    const QString mapped = highContrastSheet(own);
    widget->setProperty(appliedSheetProperty, mapped);
    widget->setStyleSheet(mapped);
}

bool fromKeyboard(Qt::FocusReason reason, bool lastInputWasKey)
{
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        return true;
    case Qt::MouseFocusReason:
        return false;
    default:
        // Focus the program moves (after an action, a window coming back, a
        // menu closing) shows where it went to someone using the keyboard.
        return lastInputWasKey;
    }
}

void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

class LooksFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            m_lastInputWasKey = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            m_lastInputWasKey = false;
            break;
        case QEvent::FocusIn:
            if (watched->isWidgetType())
                focusIn(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
            break;
        case QEvent::FocusOut:
            if (watched->isWidgetType())
                setRing(static_cast<QWidget*>(watched), false);
            break;
        // A sheet given to a widget that has one already is applied without
        // a style change until the widget is polished: both are watched.
        case QEvent::Polish:
        case QEvent::StyleChange:
            if (highContrastOn && watched->isWidgetType())
                styleChanged(static_cast<QWidget*>(watched));
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void focusIn(QWidget* widget, Qt::FocusReason reason)
    {
        setRing(widget, fromKeyboard(reason, m_lastInputWasKey));
    }

    static void setRing(QWidget* widget, bool on)
    {
        const QVariant current = widget->property(keyboardFocusProperty);
        if (current.isValid() ? current.toBool() == on : !on)
            return;
        widget->setProperty(keyboardFocusProperty, on);
        repolish(widget);
    }

    static void styleChanged(QWidget* widget)
    {
        // A sheet set while the look is on, other than the one it applied.
        const QString sheet = widget->styleSheet();
        if (sheet == widget->property(appliedSheetProperty).toString())
            return;
        widget->setProperty(ownSheetProperty, sheet);
        if (!sheet.isEmpty())
            applySheet(widget);
    }

    bool m_lastInputWasKey = false;
};

QPointer<LooksFilter> filter;

} // namespace

void trackKeyboardFocus()
{
    if (filter || !qApp)
        return;
    filter = new LooksFilter(qApp);
    qApp->installEventFilter(filter);
}

bool highContrast()
{
    return highContrastOn;
}

void setHighContrast(bool on)
{
    if (on == highContrastOn)
        return;
    highContrastOn = on;
    trackKeyboardFocus();
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        if (on) {
            widget->setProperty(ownSheetProperty, widget->styleSheet());
            if (!widget->styleSheet().isEmpty())
                applySheet(widget);
        } else if (widget->property(ownSheetProperty).isValid()) {
            const QString own = widget->property(ownSheetProperty).toString();
            widget->setProperty(ownSheetProperty, QVariant());
            widget->setProperty(appliedSheetProperty, QVariant());
            if (widget->styleSheet() != own)
                widget->setStyleSheet(own);
        }
    }
}

QString highContrastSheet(const QString& sheet)
{
    // Each declaration's colours by what the declaration paints.
    static const QRegularExpression declaration(QStringLiteral("([A-Za-z-]+)\\s*:\\s*([^;{}]*)"));
    static const QRegularExpression colour(QStringLiteral("#(?:[0-9a-fA-F]{6}|[0-9a-fA-F]{3})\\b"));
    QString result;
    qsizetype done = 0;
    for (auto it = declaration.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const Role role = roleOf(match.captured(1));
        if (role == Role::Other)
            continue;
        QString value = match.captured(2);
        QString rewritten;
        qsizetype from = 0;
        for (auto c = colour.globalMatch(value); c.hasNext();) {
            const QRegularExpressionMatch found = c.next();
            rewritten += value.mid(from, found.capturedStart() - from);
            rewritten += hex(highContrastColor(QColor(found.captured()), role));
            from = found.capturedEnd();
        }
        rewritten += value.mid(from);
        result += sheet.mid(done, match.capturedStart(2) - done);
        result += rewritten;
        done = match.capturedEnd(2);
    }
    result += sheet.mid(done);
    // Menus draw their texts in the system's colours unless told otherwise.
    if (sheet.contains(QLatin1String("QMenu")))
        result +=
            QStringLiteral(" QMenu{background-color: #000000; color: #ffffff; border: 1px solid #6e6e6e;}"
                           " QMenu::item:disabled{color: #e0e0e0;}");
    return result;
}

double relativeLuminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

} // namespace halvik::widgets
