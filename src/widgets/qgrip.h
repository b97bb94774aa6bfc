#pragma once

#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// A thin strip on the border of a frameless window; dragging it resizes the
// window. It acts on the top-level window it sits in and stores that window's
// geometry ("x", "y", "width", "height") in the tray settings on every
// release.
//
// The kind and position enums live inside the class (QGrip::Horizontal,
// QGrip::TopLeft, ...); the constructor takes them as plain ints.
class QGrip : public QLabel
{
    Q_OBJECT

public:
    enum GripKind
    {
        Horizontal = 0,
        Vertical = 1,
        Corner = 2
    };
    Q_ENUM(GripKind)
    enum GripPosition
    {
        Top = 0,
        Right,
        Bottom,
        Left,
        TopLeft,
        TopRight,
        BottomLeft,
        BottomRight
    };
    Q_ENUM(GripPosition)

    static constexpr int gripHeight = 4;
    static constexpr int gripWidth = 4;

    // Corners are rounded where the window can be translucent; without
    // `rounded` the window system is asked.
    explicit QGrip(int kind = 0, int position = 0, QString background = QStringLiteral("#000"),
                   QString border = QStringLiteral("#000"), std::optional<bool> rounded = std::nullopt,
                   QWidget* parent = nullptr);
    ~QGrip() override;

    int kind() const { return m_kind; }
    int position() const { return m_position; }
    const QString& background() const { return m_background; }
    const QString& border() const { return m_border; }
    QPoint pressPos() const { return m_pressPos; }

    // The window geometry after dragging a grip at `position` by (dx, dy):
    // edges named by the position move, then height and width are clamped to
    // [minimum, maximum]; a clamped dimension keeps the window's original
    // origin on that axis, so a window at its limit is not pushed around.
    static QRect resized(QRect geometry, int position, int dx, int dy, QSize minimum, QSize maximum);

    // The window edges a grip at `position` drags (none outside 0..7).
    static Qt::Edges edges(int position);

    // The border rule of the strip for a position ("" outside 0..7).
    static QString positionRule(int position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void setupForm();
    QWidget* targetWindow() const;

    int m_kind;
    int m_position;
    QString m_background;
    QString m_border;
    QPoint m_pressPos{0, 0};
    // Whether this drag was offered to the window system.
    bool m_systemTried = false;
};
