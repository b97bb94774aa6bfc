#pragma once

#include <QPushButton>
#include <QString>
#include <QStringList>

// Style sheet shared by every QButton. Placeholders, each list ordered
// disabled, normal, hover, focus:
//   %0-%3   backgrounds (normal, disabled, hover, focus)
//   %4-%7   text colours (same order)
//   %8      focus border colour
//   %9-%12  border radii (same order)
//   %13 margin, %14 padding, %15 min-width, %18 min-height
// %16 and %17 do not occur, so the seventeenth argument of the multi-argument
// QString::arg lands on %18.
extern const QString buttonStyleTemplate;

// Push button in the tray program's own look. The look is fixed at
// construction: each list gives CSS values for the states disabled, normal,
// hover and focus (a short list repeats its last entry; an empty list counts
// as the parameter's default).
class QButton : public QPushButton
{
    Q_OBJECT

public:
    explicit QButton(QStringList backgrounds = {QStringLiteral("#fff")},
                     QStringList colors = {QStringLiteral("#fff")},
                     QStringList radii = {QStringLiteral("6px")},
                     QString focusBorder = QStringLiteral("transparent"),
                     QString margin = QStringLiteral("0px"), QString padding = QStringLiteral("4px"),
                     QString minWidth = QStringLiteral("0px"), QString minHeight = QStringLiteral("0px"),
                     QWidget* parent = nullptr);
    ~QButton() override;

    // The values the style sheet was built from; the three lists hold at
    // least four entries each.
    const QStringList& backgrounds() const { return m_backgrounds; }
    const QStringList& colors() const { return m_colors; }
    const QStringList& radii() const { return m_radii; }
    const QString& focusBorder() const { return m_focusBorder; }
    const QString& margin() const { return m_margin; }
    const QString& padding() const { return m_padding; }
    const QString& minWidth() const { return m_minWidth; }
    const QString& minHeight() const { return m_minHeight; }
    // The style sheet built at construction (also applied to the widget).
    const QString& styleText() const { return m_styleText; }

    // Fills the template from the given values; lists shorter than four are
    // padded with their last entry, empty lists replaced by the fallback.
    static QString buildStyleSheet(QStringList backgrounds, QStringList colors, QStringList radii,
                                   const QString& focusBorder, const QString& margin, const QString& padding,
                                   const QString& minWidth, const QString& minHeight);

Q_SIGNALS:
    void onClicked();

private Q_SLOTS:
    // Connected to the button's own clicked() and released() when it is set up.
    void on_QButton_clicked();
    void on_QButton_released();

private:
    void setupForm();

    QStringList m_backgrounds;
    QStringList m_colors;
    QStringList m_radii;
    QString m_focusBorder;
    QString m_margin;
    QString m_padding;
    QString m_minWidth;
    QString m_minHeight;
    QString m_styleText;
};
