#include "widgets/titlebar.h"

#include "app/globals.h"
#include "widgets/images.h"
#include "widgets/qbutton.h"
#include "widgets/systemdrag.h"

#include <algorithm>
#include <climits>

#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QSpacerItem>
#include <QVariant>

Titlebar::Titlebar(QWidget* parent) : QWidget(parent)
{
    setupForm();
    addButtons();
    restoreGeometry();
}

Titlebar::~Titlebar() = default;

void Titlebar::setupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("titlebar"));
    resize(801, 64);
    setAutoFillBackground(false);
    setStyleSheet(
        QStringLiteral("QWidget {\n\tbackground-color: #2c2c2c; \n\tborder: 0;\n\tpadding: 4px;\n}"));

    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);

    widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setStyleSheet(QString());
    gridLayout_2 = new QGridLayout(widget);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setContentsMargins(0, 8, 0, 8);

    h_title_layout_2 = new QHBoxLayout();
    h_title_layout_2->setObjectName(QStringLiteral("h_title_layout_2"));
    h_title_layout_2->setContentsMargins(8, -1, 8, -1);

    title_logo_2 = new QLabel(widget);
    title_logo_2->setObjectName(QStringLiteral("title_logo_2"));
    title_logo_2->setEnabled(true);
    QSizePolicy logoPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    logoPolicy.setHorizontalStretch(0);
    logoPolicy.setVerticalStretch(0);
    logoPolicy.setHeightForWidth(title_logo_2->sizePolicy().hasHeightForWidth());
    title_logo_2->setSizePolicy(logoPolicy);
    title_logo_2->setMinimumSize(QSize(0, 0));
    title_logo_2->setMaximumSize(QSize(32, 32));
    QFont logoFont;
    logoFont.setStyleStrategy(QFont::PreferAntialias);
    title_logo_2->setFont(logoFont);
    title_logo_2->setPixmap(halvik::widgets::resourcePixmap(QStringLiteral(":/images/halvik.png")));
    title_logo_2->setScaledContents(true);
    title_logo_2->setText(QString());
    h_title_layout_2->addWidget(title_logo_2);

    title_text_2 = new QLabel(widget);
    title_text_2->setObjectName(QStringLiteral("title_text_2"));
    // The shipped Poppins SemiBold, as the window's other headings; a face
    // the program does not ship would fall back to whatever the system has.
    QFont titleFont(QStringLiteral("Poppins"));
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setStyleStrategy(QFont::PreferAntialias);
    title_text_2->setFont(titleFont);
    title_text_2->setStyleSheet(
        QStringLiteral("color:#ecf2f5; \nfont-weight: 600; \nfont-size: 14px;\nfont-family: Poppins; "));
    title_text_2->setText(QCoreApplication::translate("titlebar", "Halvik RPA"));
    h_title_layout_2->addWidget(title_text_2);

    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    h_title_layout_2->addItem(horizontalSpacer);

    gridLayout_2->addLayout(h_title_layout_2, 0, 0, 1, 1);
    gridLayout->addWidget(widget, 0, 0, 1, 1);

    setWindowTitle(QCoreApplication::translate("titlebar", "Form"));
    QMetaObject::connectSlotsByName(this);
}

void Titlebar::addButtons()
{
    const QStringList plainBackgrounds{QStringLiteral("transparent"), QStringLiteral("transparent"),
                                       QStringLiteral("#292b2f"), QStringLiteral("#202225")};
    const QStringList closeBackgrounds{QStringLiteral("transparent"), QStringLiteral("transparent"),
                                       QStringLiteral("#c00"), QStringLiteral("#f00")};
    const QStringList colors{QStringLiteral("#fff")};
    const QStringList radii{QStringLiteral("2px")};

    auto makeButton = [&](const QStringList& backgrounds, const QString& icon, const QString& tip,
                          const QString& name) {
        auto* button =
            new QButton(backgrounds, colors, radii, QStringLiteral("transparent"), QStringLiteral("0px"),
                        QStringLiteral("4px"), QStringLiteral("0px"), QStringLiteral("0px"), widget);
        // Renamed after the button has wired its own slots by name.
        button->setObjectName(name);
        // With its @2x variant on a scaled screen.
        button->setIcon(halvik::widgets::resourceIcon(icon));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        h_title_layout_2->addWidget(button);
        return button;
    };

    btn_minimize = makeButton(plainBackgrounds, QStringLiteral(":/images/minimize_icon_24x24.png"),
                              tr("Minimize"), QStringLiteral("btn_minimize"));
    btn_maximize = makeButton(plainBackgrounds, QStringLiteral(":/images/maximize_icon_24x24.png"),
                              tr("Maximize"), QStringLiteral("btn_maximize"));
    btn_close = makeButton(closeBackgrounds, QStringLiteral(":/images/close_icon_24x24.png"), tr("Close"),
                           QStringLiteral("btn_close"));

    connect(btn_minimize, SIGNAL(onClicked()), this, SLOT(btn_minimize_clicked()));
    connect(btn_maximize, SIGNAL(onClicked()), this, SLOT(btn_maximize_clicked()));
    // Hiding is the window's business; the title bar only asks for it.
    if (QObject* owner = parent())
        connect(btn_close, SIGNAL(onClicked()), owner, SLOT(doHide()));
}

void Titlebar::restoreGeometry()
{
    QSettings& settings = halvik::appSettings();

    const QVariant fullscreen = settings.value(QStringLiteral("fullscreen"));
    if (fullscreen.isValid() && fullscreen.toBool())
        toggleMaximize();

    const QVariant x = settings.value(QStringLiteral("x"));
    const QVariant y = settings.value(QStringLiteral("y"));
    const QVariant width = settings.value(QStringLiteral("width"));
    const QVariant height = settings.value(QStringLiteral("height"));
    QWidget* window = targetWindow();
    if (!window)
        return;
    if (!x.isValid() || !y.isValid() || !width.isValid() || !height.isValid()) {
        // The first size is the design's, in the program's units: on a small
        // or scaled screen it may be more than the screen has.
        if (const QScreen* screen = window->screen())
            window->resize(window->size().boundedTo(screen->availableGeometry().size()));
        return;
    }

    QList<QRect> available;
    for (const QScreen* screen : QGuiApplication::screens())
        available.append(screen->availableGeometry());
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
    const QRect placed =
        placedGeometry(QPoint(x.toInt(), y.toInt()), QSize(width.toInt(), height.toInt()), minimum, available,
                       primary ? primary->availableGeometry() : QRect(), QWidget::height());
    // Where the compositor places windows (Wayland), a position asked for is
    // ignored at best: only the size is ours to restore.
    if (halvik::widgets::clientPlacesWindows())
        window->setGeometry(placed);
    else
        window->resize(placed.size());
}

QRect Titlebar::placedGeometry(QPoint storedPos, QSize storedSize, QSize minimum,
                               const QList<QRect>& available, QRect primary, int titleHeight)
{
    // Plain ints from the settings file: a width near INT_MAX must neither
    // make a huge window nor overflow the arithmetic below.
    // A corner on some screen stays where it is, even left of or above the
    // primary screen; elsewhere x and y below 0 become 0 first, and the
    // reachability check below decides the rest.
    const bool cornerOnScreen = std::any_of(available.cbegin(), available.cend(),
                                            [&](const QRect& area) { return area.contains(storedPos); });
    qint64 x = cornerOnScreen ? storedPos.x() : qMax(0, storedPos.x());
    qint64 y = cornerOnScreen ? storedPos.y() : qMax(0, storedPos.y());
    qint64 w = storedSize.width();
    qint64 h = storedSize.height();

    // No bigger than the largest screen's free area, no smaller than the
    // window can be.
    QRect largest;
    for (const QRect& area : available) {
        if (qint64(area.width()) * area.height() > qint64(largest.width()) * largest.height())
            largest = area;
    }
    if (!largest.isEmpty()) {
        w = qMin<qint64>(w, largest.width());
        h = qMin<qint64>(h, largest.height());
    }
    w = qMax<qint64>(w, qMax(0, minimum.width()));
    h = qMax<qint64>(h, qMax(0, minimum.height()));

    // No bigger than the screen it opens on either, when that is not the
    // largest one.
    const auto fitTo = [&](const QRect& area) {
        w = qMax<qint64>(qMin<qint64>(w, area.width()), qMax(0, minimum.width()));
        h = qMax<qint64>(qMin<qint64>(h, area.height()), qMax(0, minimum.height()));
    };
    // Still reachable where it was (a title bar's height and 100 px of its
    // width on some screen): it stays there, on the screen that shows most
    // of it.
    const qint64 needWidth = qMin<qint64>(w, 100);
    const qint64 needHeight = qMin<qint64>(h, titleHeight);
    const QRect* home = nullptr;
    qint64 homeOverlap = -1;
    for (const QRect& area : available) {
        const qint64 overlapWidth =
            qMin<qint64>(x + w, qint64(area.x()) + area.width()) - qMax<qint64>(x, area.x());
        const qint64 overlapHeight =
            qMin<qint64>(y + h, qint64(area.y()) + area.height()) - qMax<qint64>(y, area.y());
        if (overlapWidth >= needWidth && overlapHeight >= needHeight &&
            overlapWidth * overlapHeight > homeOverlap) {
            home = &area;
            homeOverlap = overlapWidth * overlapHeight;
        }
    }
    if (home) {
        fitTo(*home);
        return QRect(int(x), int(y), int(w), int(h));
    }
    if (primary.isEmpty())
        return QRect(int(qMin<qint64>(x, INT_MAX - w)), int(qMin<qint64>(y, INT_MAX - h)), int(w), int(h));
    fitTo(primary);

    // Lost (its screen unplugged, or the file edited): centred on the primary
    // screen, its top-left corner on the screen when it is larger.
    const qint64 left = qMax<qint64>(primary.x(), primary.x() + (primary.width() - w) / 2);
    const qint64 top = qMax<qint64>(primary.y(), primary.y() + (primary.height() - h) / 2);
    return QRect(int(left), int(top), int(w), int(h));
}

QWidget* Titlebar::targetWindow() const
{
    // The window the bar sits in, also when a layout has adopted the bar
    // into an inner widget. A bar without a parent has nothing to act on.
    QWidget* owner = parentWidget();
    return owner ? owner->window() : nullptr;
}

void Titlebar::toggleMaximize()
{
    QWidget* window = targetWindow();
    if (!window)
        return;
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
    halvik::appSettings().setValue(QStringLiteral("fullscreen"), window->isMaximized());
}

void Titlebar::btn_minimize_clicked()
{
    if (QWidget* window = targetWindow())
        window->showMinimized();
}

void Titlebar::btn_maximize_clicked()
{
    toggleMaximize();
}

void Titlebar::mousePressEvent(QMouseEvent* event)
{
    m_pressPos = event->position().toPoint();
    m_systemTried = false;
    m_systemDrag = false;
}

void Titlebar::mouseMoveEvent(QMouseEvent* event)
{
    QWidget* window = targetWindow();
    if (!window)
        return;
    const QPointF at = event->position();
    if (window->isMaximized()) {
        restoreUnderPointer(window, event);
        return;
    }
    if (m_pressPos.x() < 0 || m_pressPos.y() < 0)
        return;
    const int dx = static_cast<int>(at.x() - m_pressPos.x());
    const int dy = static_cast<int>(at.y() - m_pressPos.y());
    // Where the compositor places windows (Wayland) a move asked for is not
    // made, yet the toolkit would take it for the window's place.
    if (halvik::widgets::clientPlacesWindows())
        window->move(window->x() + dx, window->y() + dy);
    offerSystemMove(window, event);
}

void Titlebar::offerSystemMove(QWidget* window, QMouseEvent* event)
{
    // The window system takes the drag over where it can (on Wayland only it
    // can place a window). Asked on the first move rather than at the press,
    // so that clicks and double clicks stay ours; the caller has put the
    // window where the pointer is now, which is where the system starts from.
    if (m_systemTried || !(event->buttons() & Qt::LeftButton))
        return;
    m_systemTried = true;
    if (halvik::widgets::startSystemMove(window)) {
        m_systemDrag = true;
        m_pressPos = QPoint(-1, -1);
    }
}

void Titlebar::restoreUnderPointer(QWidget* window, QMouseEvent* event)
{
    // Where the compositor places windows, it restores a maximized window
    // it is given to move and brings it along under the pointer.
    if (!halvik::widgets::clientPlacesWindows()) {
        offerSystemMove(window, event);
        if (m_systemDrag)
            return;
    }
    // Otherwise the restored window comes back under the pointer, held at
    // the same share of the title bar's width as where the press was, as a
    // system frame does; its old place is not where the user is dragging.
    const QSize normal = window->normalGeometry().size();
    const QPoint barOffset = mapTo(window, QPoint(0, 0));
    const int restoredWidth = qMax(1, normal.width() - (window->width() - width()));
    const double share = width() > 0 ? qBound(0.0, double(m_pressPos.x()) / width(), 1.0) : 0.5;
    const QPoint held(qMin(restoredWidth - 1, int(share * restoredWidth)), qMax(0, m_pressPos.y()));
    const QPoint pointer = event->globalPosition().toPoint();

    window->showNormal();
    halvik::appSettings().setValue(QStringLiteral("fullscreen"), false);
    if (normal.isValid())
        window->setGeometry(QRect(pointer - barOffset - held, normal));
    else
        window->move(pointer - barOffset - held);
    m_pressPos = held;
    // The rest of this drag stays the program's: a window manager handed
    // the move now may start it from where the window was before it has
    // taken in the restore and the new place (openbox does), and the window
    // would jump back by the whole distance.
    m_systemTried = true;
}

void Titlebar::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    m_pressPos = QPoint(-1, -1);
    QWidget* window = targetWindow();
    if (!window)
        return;
    // Dropped above the top of the desktop: maximize, as a system frame does.
    // After a system move the window system has had its say on that.
    if (!m_systemDrag && mapToGlobal(pos()).y() < 0)
        toggleMaximize();
    halvik::widgets::storeGeometry(window, false);
}

void Titlebar::mouseDoubleClickEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    toggleMaximize();
}
