#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

class QButton;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QSpacerItem;

// Title bar of a frameless window: logo, title, minimize/maximize/close
// buttons; dragging moves the window, a double click maximizes or restores
// it. It acts on the top-level window it sits in and keeps that window's
// position and maximized state in the tray settings ("x", "y", "fullscreen");
// on construction it restores them ("width"/"height" come from the grips).
//
// The close button calls the parent's slot doHide(), so the parent given at
// construction must offer one.
class Titlebar : public QWidget
{
    Q_OBJECT

public:
    explicit Titlebar(QWidget* parent = nullptr);
    ~Titlebar() override;

    // Maximizes the window, or restores it when maximized, and stores the
    // resulting state as "fullscreen".
    void toggleMaximize();

    // Where the last press happened (title-bar coordinates); (0, 0) before the
    // first press, (-1, -1) after a release. Drags move only from a press
    // point with both coordinates >= 0.
    QPoint pressPos() const { return m_pressPos; }

    // Where a window stored with `storedPos` and `storedSize` opens, given the screens' available
    // areas and the primary one's: x and y below 0 become 0 unless that
    // corner lies on a screen (one left of or above the primary); the size is cut
    // to the largest area and raised to `minimum`; a window that would keep
    // less than `titleHeight` and 100 px of its width on every screen is
    // centred on the primary screen instead.
    static QRect placedGeometry(QPoint storedPos, QSize storedSize, QSize minimum,
                                const QList<QRect>& available, QRect primary, int titleHeight);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private Q_SLOTS:
    void btn_minimize_clicked();
    void btn_maximize_clicked();

private:
    void setupForm();
    void addButtons();
    void restoreGeometry();
    QWidget* targetWindow() const;
    void offerSystemMove(QWidget* window, QMouseEvent* event);
    void restoreUnderPointer(QWidget* window, QMouseEvent* event);

    QPoint m_pressPos{0, 0};
    // Whether this drag was offered to the window system, and whether it
    // took it.
    bool m_systemTried = false;
    bool m_systemDrag = false;

    // Form widgets (owned through the widget tree).
    QGridLayout* gridLayout = nullptr;
    QWidget* widget = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QHBoxLayout* h_title_layout_2 = nullptr;
    QLabel* title_logo_2 = nullptr;
    QLabel* title_text_2 = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;

    QButton* btn_minimize = nullptr;
    QButton* btn_maximize = nullptr;
    QButton* btn_close = nullptr;
};
