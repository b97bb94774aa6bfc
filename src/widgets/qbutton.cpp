/*
 * Builds a push button whose whole look is one style sheet, put together at construction from
 * per-state value lists. The constructor pads the lists to four entries, fills the shared template
 * with them, adds the keyboard focus ring and applies the result. Presses run from Qt's own
 * signals through two private slots: one passes the click on as onClicked(), the other drops the
 * focus on release.
 */
#include "widgets/qbutton.h"

#include "widgets/formdefaults.h"
#include "widgets/looks.h"

#include <QFont>

// Where several of these state rules match with equal weight, the later one wins. So a focused
// button under the pointer shows the focus colours, and a checked one takes the #8e9297 background
// while its text colour and radius still come from the other rules. The QToolTip rule is here
// because a tool tip is styled by the sheet of the widget it belongs to.
const QString buttonStyleTemplate = QStringLiteral("QPushButton{"
                                                   "             background-color: %0;"
                                                   "             font-weight: bold;"
                                                   "             font-size: 1em;"
                                                   "             outline: 0;"
                                                   "             color: %4;"
                                                   "             border-radius: %9;"
                                                   "             margin: %13;"
                                                   "             padding: %14;"
                                                   "             min-width: %15;"
                                                   "             min-height: %18;"
                                                   "         }"
                                                   "         QPushButton:disabled{"
                                                   "             background-color: %1;"
                                                   "             color: %5;"
                                                   "             border-radius: %10;"
                                                   "         }"
                                                   "         QPushButton:hover{"
                                                   "             background-color: %2;"
                                                   "             color: %6;"
                                                   "             border-radius: %11;"
                                                   "         }"
                                                   "         QPushButton:focus{"
                                                   "             background-color: %3;"
                                                   "             color: %7;"
                                                   "             border: 1px solid %8;"
                                                   "             border-radius: %12;"
                                                   "         }"
                                                   "         QPushButton:checked{"
                                                   "             background-color: #8e9297"
                                                   "         }"
                                                   "         QToolTip {"
                                                   "             background: #2f3136;"
                                                   "             color: #ecf2f5;"
                                                   "             padding: 2px;"
                                                   "             border: 1px solid #202225;"
                                                   "         } ");

namespace {

// Brings a state list to four entries (disabled, normal, hover, focus) by
// repeating its last entry; an empty list stands for the fallback list.
QStringList fourStates(QStringList list, const QString& fallback)
{
    // The fallback has to go in before the padding, since last() needs a non-empty list. {"#111",
    // "#222"} becomes {"#111", "#222", "#222", "#222"}: disabled gets #111, the other three states
    // #222. A list longer than four keeps its extra entries, which the template does not use.
    if (list.isEmpty())
        list.append(fallback);
    while (list.size() < 4)
        list.append(list.last());
    return list;
}

} // namespace

QButton::QButton(QStringList backgrounds, QStringList colors, QStringList radii, QString focusBorder,
                 QString margin, QString padding, QString minWidth, QString minHeight, QWidget* parent)
    : QPushButton(parent)
{
    setupForm();

    // The parameters are moved from here on, so everything below reads the members instead.
    // Padding also guarantees the entry that m_radii.at(3) takes for the focus ring.
    m_backgrounds = fourStates(std::move(backgrounds), QStringLiteral("#fff"));
    m_colors = fourStates(std::move(colors), QStringLiteral("#fff"));
    m_radii = fourStates(std::move(radii), QStringLiteral("6px"));
    m_focusBorder = std::move(focusBorder);
    m_margin = std::move(margin);
    m_padding = std::move(padding);
    m_minWidth = std::move(minWidth);
    m_minHeight = std::move(minHeight);

    setCursor(Qt::PointingHandCursor);

    // The focus ring for keyboard focus comes after the template's rules:
    // the template's own focus look is the same for a mouse press, and on
    // most of the palette's backgrounds too faint to be seen.
    m_styleText =
        buildStyleSheet(m_backgrounds, m_colors, m_radii, m_focusBorder, m_margin, m_padding, m_minWidth,
                        m_minHeight) +
        QStringLiteral("QPushButton[keyboardFocus=\"true\"]{border: 2px solid %1; border-radius: %2;}")
            .arg(QLatin1String(halvik::widgets::focusRingColor), m_radii.at(3));
    halvik::widgets::trackKeyboardFocus();
    // The member keeps the sheet of the default look. While the high-contrast look is on, the
    // widget's sheet is rewritten, so styleText() and styleSheet() can then differ.
    setStyleSheet(m_styleText);
}

QButton::~QButton() = default;

// All values go in with a single arg() call, which matches arguments to placeholders in ascending
// number and does not search inserted values for further placeholders. Adding a %16 to the
// template would therefore capture minHeight and shift the mapping.
QString QButton::buildStyleSheet(QStringList backgrounds, QStringList colors, QStringList radii,
                                 const QString& focusBorder, const QString& margin, const QString& padding,
                                 const QString& minWidth, const QString& minHeight)
{
    // Lists from the constructor already have four entries and pass through unchanged; the padding
    // is for direct callers of this static method.
    const QStringList bg = fourStates(std::move(backgrounds), QStringLiteral("#fff"));
    const QStringList fg = fourStates(std::move(colors), QStringLiteral("#fff"));
    const QStringList rd = fourStates(std::move(radii), QStringLiteral("6px"));
    // Entry 0 (disabled) goes to %1/%5/%10 and entry 1 (normal) to %0/%4/%9.
    return buttonStyleTemplate.arg(bg[1], bg[0], bg[2], bg[3], fg[1], fg[0], fg[2], fg[3], focusBorder, rd[1],
                                   rd[0], rd[2], rd[3], margin, padding, minWidth, minHeight);
}

void QButton::setupForm()
{
    halvik::widgets::applyFormDefaults(this, QStringLiteral("QButton"), QSize(75, 64), tr("Form"));
    setText(QString());
    // The slot takes no argument, so the checked flag that clicked() carries is dropped; receivers
    // of onClicked() that need it must ask isChecked().
    connect(this, &QPushButton::clicked, this, &QButton::on_QButton_clicked);
    connect(this, &QPushButton::released, this, &QButton::on_QButton_released);
}

void QButton::on_QButton_clicked()
{
    Q_EMIT onClicked();
}

// Qt emits released() before clicked(), so the focus has already been given up when onClicked()
// goes out.
void QButton::on_QButton_released()
{
    // Otherwise the focus colours stay on after a mouse click.
    clearFocus();
}
