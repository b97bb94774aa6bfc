#include "widgets/systemdrag.h"

#include "app/globals.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <QWindow>

Q_LOGGING_CATEGORY(lcSystemDrag, "halvik.widgets.systemdrag")

namespace halvik::widgets {

namespace {

// Lives on the window while a drag the platform took may still be going on.
// The platform tells the client nothing when its drag ends (the window
// manager or compositor holds the pointer, so no release comes), so the
// geometry is stored each time the window has been still for a moment, and
// following stops once it is still with no button held.
class SystemDragFollower : public QObject
{
public:
    explicit SystemDragFollower(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(QStringLiteral("halvik-system-drag-follower"));
        m_settle.setSingleShot(true);
        m_settle.setInterval(systemDragSettleMs);
        connect(&m_settle, &QTimer::timeout, this, &SystemDragFollower::settle);
        window->installEventFilter(this);
    }

    void arm(bool withSize)
    {
        m_armed = true;
        m_withSize = m_withSize || withSize;
        m_settle.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_armed && watched == m_window &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            m_settle.start();
        return false;
    }

private:
    void settle()
    {
        if (!m_armed)
            return;
        // A maximized or minimized window's geometry is not the one to
        // come back to.
        if (!(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
            storeGeometry(m_window, m_withSize);
            // A maximized window given to the platform to move comes back
            // restored.
            QSettings& settings = halvik::appSettings();
            if (settings.value(QStringLiteral("fullscreen")).toBool())
                settings.setValue(QStringLiteral("fullscreen"), false);
        }
        if (QGuiApplication::mouseButtons() == Qt::NoButton) {
            m_armed = false;
            m_withSize = false;
        }
    }

    QWidget* m_window;
    QTimer m_settle;
    bool m_armed = false;
    bool m_withSize = false;
};

QWindow* platformWindow(QWidget* window)
{
    return window ? window->windowHandle() : nullptr;
}

} // namespace

void followSystemDrag(QWidget* window, bool withSize)
{
    if (!window)
        return;
    auto* follower = window->findChild<SystemDragFollower*>(QStringLiteral("halvik-system-drag-follower"),
                                                            Qt::FindDirectChildrenOnly);
    if (!follower)
        follower = new SystemDragFollower(window);
    follower->arm(withSize);
}

bool startSystemMove(QWidget* window)
{
    QWindow* handle = platformWindow(window);
    if (!handle || !handle->startSystemMove())
        return false;
    qCDebug(lcSystemDrag) << "the platform moves the window";
    followSystemDrag(window, false);
    return true;
}

bool startSystemResize(QWidget* window, Qt::Edges edges)
{
    QWindow* handle = platformWindow(window);
    if (!handle || !handle->startSystemResize(edges))
        return false;
    qCDebug(lcSystemDrag) << "the platform resizes the window at" << edges;
    followSystemDrag(window, true);
    return true;
}

bool clientPlacesWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void storeGeometry(const QWidget* window, bool withSize)
{
    QSettings& settings = halvik::appSettings();
    // A Wayland client is never told where its window is: pos() there is
    // only Qt's guess, and storing it would record a place the window never
    // had. The stored place stays as it was (it is not restored there).
    if (clientPlacesWindows()) {
        settings.setValue(QStringLiteral("x"), window->pos().x());
        settings.setValue(QStringLiteral("y"), window->pos().y());
    }
    if (withSize) {
        settings.setValue(QStringLiteral("width"), window->width());
        settings.setValue(QStringLiteral("height"), window->height());
    }
}

} // namespace halvik::widgets
