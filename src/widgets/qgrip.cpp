#include "widgets/qgrip.h"

#include "app/globals.h"
#include "widgets/formdefaults.h"
#include "widgets/systemdrag.h"
#include "widgets/windowsystem.h"

#include <QFont>
#include <QMouseEvent>
#include <QSettings>

QGrip::QGrip(int kind, int position, QString background, QString border, std::optional<bool> rounded,
             QWidget* parent)
    : QLabel(parent), m_kind(kind), m_position(position), m_background(std::move(background)),
      m_border(std::move(border))
{
    setupForm();

    switch (m_kind) {
    case Horizontal:
        setCursor(Qt::SizeVerCursor);
        setFixedHeight(gripHeight);
        break;
    case Vertical:
        setCursor(Qt::SizeHorCursor);
        setFixedWidth(gripWidth);
        break;
    case Corner:
        if (m_position == TopLeft || m_position == BottomRight)
            setCursor(Qt::SizeFDiagCursor);
        else if (m_position == TopRight || m_position == BottomLeft)
            setCursor(Qt::SizeBDiagCursor);
        setFixedSize(gripWidth, gripHeight);
        break;
    default:
        break;
    }

    // Rounded corners need a window whose transparent pixels show what lies
    // behind it; elsewhere they would show black, and the frame is square.
    QString rule = positionRule(m_position);
    if (!(rounded ? *rounded : halvik::widgets::translucencyAvailable())) {
        // The corner's "border-<side>-<side>-radius: ...;" declaration goes.
        if (const qsizetype at = rule.indexOf(QLatin1String("-radius:")); at >= 0) {
            const qsizetype from = rule.lastIndexOf(QLatin1String("border-"), at);
            const qsizetype end = rule.indexOf(QLatin1Char(';'), at);
            if (from >= 0 && end >= 0)
                rule.remove(from, end + 1 - from);
        }
    }
    setStyleSheet(
        QStringLiteral("background-color: %1; border: 1px solid %2; %3;").arg(m_background, m_border, rule));
}

QGrip::~QGrip() = default;

void QGrip::setupForm()
{
    halvik::widgets::applyFormDefaults(this, QStringLiteral("QGrip"), QSize(400, 16), tr("Form"));
}

QString QGrip::positionRule(int position)
{
    // Each strip keeps only its outer border line; corners are rounded outside.
    switch (position) {
    case Top:
        return QStringLiteral("border-bottom: 0; border-left: 0; border-right: 0");
    case Right:
        return QStringLiteral("border-left: 0; border-bottom: 0; border-top: 0");
    case Bottom:
        return QStringLiteral("border-top: 0; border-left: 0; border-right: 0");
    case Left:
        return QStringLiteral("border-right: 0; border-bottom: 0; border-top: 0");
    case TopLeft:
        return QStringLiteral("border-right: 0; border-bottom: 0; border-top-left-radius: 4px;");
    case TopRight:
        return QStringLiteral("border-left: 0; border-bottom: 0; border-top-right-radius: 4px;");
    case BottomLeft:
        return QStringLiteral("border-right: 0; border-top: 0; border-bottom-left-radius: 4px;");
    case BottomRight:
        return QStringLiteral("border-left: 0; border-top: 0; border-bottom-right-radius: 4px;");
    default:
        return QString();
    }
}

QRect QGrip::resized(QRect geometry, int position, int dx, int dy, QSize minimum, QSize maximum)
{
    int x = geometry.x();
    int y = geometry.y();
    int w = geometry.width();
    int h = geometry.height();

    if (position == Top || position == TopLeft || position == TopRight) {
        h -= dy;
        y += dy;
    }
    if (position == Bottom || position == BottomLeft || position == BottomRight)
        h += dy;
    if (position == Left || position == TopLeft || position == BottomLeft) {
        w -= dx;
        x += dx;
    }
    if (position == Right || position == TopRight || position == BottomRight)
        w += dx;

    // At a size limit the window keeps its place on that axis, so dragging
    // further does not push it around.
    if (h < minimum.height()) {
        h = minimum.height();
        y = geometry.y();
    } else if (h > maximum.height()) {
        h = maximum.height();
        y = geometry.y();
    }
    if (w < minimum.width()) {
        w = minimum.width();
        x = geometry.x();
    } else if (w > maximum.width()) {
        w = maximum.width();
        x = geometry.x();
    }
    return QRect(x, y, w, h);
}

QWidget* QGrip::targetWindow() const
{
    // The window the grip frames, also when a layout has adopted the grip
    // into an inner widget. A grip without a parent has nothing to resize.
    QWidget* owner = parentWidget();
    return owner ? owner->window() : nullptr;
}

Qt::Edges QGrip::edges(int position)
{
    switch (position) {
    case Top:
        return Qt::TopEdge;
    case Right:
        return Qt::RightEdge;
    case Bottom:
        return Qt::BottomEdge;
    case Left:
        return Qt::LeftEdge;
    case TopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case TopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case BottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case BottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        return {};
    }
}

void QGrip::mousePressEvent(QMouseEvent* event)
{
    m_pressPos = event->position().toPoint();
    m_systemTried = false;
}

void QGrip::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressPos.x() < 0 || m_pressPos.y() < 0)
        return;
    QWidget* window = targetWindow();
    if (!window)
        return;
    const QPointF at = event->position();
    const int dx = static_cast<int>(at.x() - m_pressPos.x());
    const int dy = static_cast<int>(at.y() - m_pressPos.y());
    // Where a client cannot place its window (Wayland), moving a top or left
    // edge by hand would grow the window the wrong way: only the window
    // system resizes there.
    if (halvik::widgets::clientPlacesWindows())
        window->setGeometry(
            resized(window->geometry(), m_position, dx, dy, window->minimumSize(), window->maximumSize()));
    // Then the window system takes the drag over where it can. Asked on the
    // first move rather than at the press, so that a click stays ours; the
    // step above keeps that first move where the system starts from the
    // pointer's place now.
    const Qt::Edges gripEdges = edges(m_position);
    if (!m_systemTried && gripEdges && (event->buttons() & Qt::LeftButton)) {
        m_systemTried = true;
        if (halvik::widgets::startSystemResize(window, gripEdges))
            m_pressPos = QPoint(-1, -1);
    }
}

void QGrip::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    m_pressPos = QPoint(-1, -1);
    QWidget* window = targetWindow();
    if (!window)
        return;
    halvik::widgets::storeGeometry(window, true);
}
