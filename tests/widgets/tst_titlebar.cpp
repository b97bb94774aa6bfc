/*
 * Drives the title bar's restore, placement, button and drag behaviour with real widgets on the
 * offscreen platform, and checks both the resulting window state and what ends up in the shared
 * application settings. init() empties those settings before each test function and each data row,
 * so one case's stored geometry cannot steer the next. Cases that need a visible window get it
 * from makeFrame(), while restore() and buttons() build an unshown one themselves. Drags go
 * through sendMouse(), whose points are in bar coordinates at the time of sending, so the expected
 * numbers depend on the order of the events.
 */
#include "app/globals.h"
#include "testenv.h"
#include "widgets/qbutton.h"
#include "widgets/systemdrag.h"
#include "widgets/titlebar.h"

#include <QMouseEvent>
#include <QSettings>
#include <QVBoxLayout>
#include <QtTest>

#include <climits>

// Stands in for the connect window: a frameless top-level window with the
// doHide() slot the close button calls.
class FrameWindow : public QWidget
{
    Q_OBJECT

public:
    // With no window frame, pos() and geometry().topLeft() are the same point, so the tests can
    // compare either with the numbers passed to setGeometry().
    FrameWindow() { setWindowFlag(Qt::FramelessWindowHint); }

    // Counts the requests; doHide() leaves the window visible, which lets a test tell a request to
    // hide from hiding itself.
    int hideRequests = 0;

public Q_SLOTS:
    void doHide() { ++hideRequests; }
};

namespace {

// Delivers one left-button event synchronously, with the local point as given. The global point is
// worked out from where the target is now: after a drag has moved the window, the same local point
// means another place on the screen.
void sendMouse(QWidget* target, QEvent::Type type, QPointF local)
{
    const bool release = type == QEvent::MouseButtonRelease;
    // Qt's convention: a move has no button that caused it, and a release no longer lists its
    // button among those held. A move sent here reports the left button as held even if no press
    // came before it.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = release ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, local, target->mapToGlobal(local), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Finds a button by its exact tooltip, or returns null. Only buttons() checks for null; the other
// callers pass the result straight on to QTest::mouseClick().
QButton* buttonWithTip(Titlebar* bar, const QString& tip)
{
    for (QButton* button : bar->findChildren<QButton*>()) {
        if (button->toolTip() == tip)
            return button;
    }
    return nullptr;
}

} // namespace

class TestTitlebar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void restore_data();
    void restore();
    void placedGeometry_data();
    void placedGeometry();
    void systemDragStoresSettledGeometry();
    void buttons_data();
    void buttons();
    void closeButtonAsksParentToHide();
    void maximizeAndMinimizeButtons();
    void dragMovesWindow();
    void dragFromMaximizedRestoresUnderPointer_data();
    void dragFromMaximizedRestoresUnderPointer();
    void dropAboveTopMaximizes();
    void doubleClickToggles();
    void withoutParent();

private:
    // A shown window at (100, 80), 400 x 300, with the title bar at its top.
    struct Frame
    {
        // Owns the window, and through Qt's parent-child ownership the bar too, so bar is valid
        // just as long as the window is.
        QScopedPointer<FrameWindow> window;
        Titlebar* bar = nullptr;
    };
    // Fills the caller's Frame instead of returning one, because QVERIFY leaves a failing function
    // with a plain return and so needs a void function. Such a failure ends makeFrame() but not
    // the test that called it.
    static void makeFrame(Frame& frame);
};

void TestTitlebar::init()
{
    // Has to run before a Titlebar is made, since constructing one with a parent applies the
    // stored geometry or maximized state to that parent.
    halvik::appSettings().clear();
    halvik::appSettings().sync();
}

void TestTitlebar::makeFrame(Frame& frame)
{
    frame.window.reset(new FrameWindow);
    auto* layout = new QVBoxLayout(frame.window.data());
    layout->setContentsMargins(0, 0, 0, 0);
    frame.bar = new Titlebar(frame.window.data());
    layout->insertWidget(0, frame.bar);
    // The stretch takes the spare height, which keeps the bar at the top at its own height.
    layout->addStretch();
    frame.window->setGeometry(100, 80, 400, 300);
    frame.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.window.data()));
    // Set again once the window is exposed, so that whatever showing it did to the place or size,
    // the drag tests start from exactly (100, 80) and 400 x 300.
    frame.window->setGeometry(100, 80, 400, 300);
}

// Each row holds the settings to store and the geometry or maximized state a new title bar must
// give its parent.
void TestTitlebar::restore_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QRect>("expectedGeometry");
    QTest::addColumn<bool>("expectedMaximized");

    // The same rectangle restore() gives its window beforehand, so a row expecting it says the
    // stored values were not applied.
    const QRect initial(10, 10, 320, 240);
    QTest::newRow("nothing stored") << QVariantMap() << initial << false;
    QTest::newRow("all four") << QVariantMap{{"x", 30}, {"y", 20}, {"width", 700}, {"height", 500}}
                              << QRect(30, 20, 700, 500) << false;
    QTest::newRow("negative x") << QVariantMap{{"x", -50}, {"y", 20}, {"width", 700}, {"height", 500}}
                                << QRect(0, 20, 700, 500) << false;
    QTest::newRow("negative y") << QVariantMap{{"x", 5}, {"y", -3}, {"width", 700}, {"height", 500}}
                                << QRect(5, 0, 700, 500) << false;
    // The offscreen screen is 800 x 800.
    QTest::newRow("larger than the screen")
        << QVariantMap{{"x", 0}, {"y", 0}, {"width", 30000}, {"height", 30000}} << QRect(0, 0, 800, 800)
        << false;
    // Nothing of the window would show at (1365, 612), so it is centred: (800 - 400) / 2 = 200 and
    // (800 - 300) / 2 = 250.
    QTest::newRow("off the screen") << QVariantMap{{"x", 1365}, {"y", 612}, {"width", 400}, {"height", 300}}
                                    << QRect(200, 250, 400, 300) << false;
    // The four values count together: with one missing, the other three are ignored as well.
    QTest::newRow("missing height") << QVariantMap{{"x", 30}, {"y", 20}, {"width", 700}} << initial << false;
    // Text is read as numbers where it can be; "abc" becomes 0, and the rest of the geometry still
    // applies.
    QTest::newRow("text values") << QVariantMap{{"x", "abc"}, {"y", "7"}, {"width", "640"}, {"height", "480"}}
                                 << QRect(0, 7, 640, 480) << false;
    QTest::newRow("fullscreen false") << QVariantMap{{"fullscreen", false}} << initial << false;
    // The empty rectangle is a filler, as restore() compares no geometry for a maximized window.
    QTest::newRow("fullscreen true") << QVariantMap{{"fullscreen", true}} << QRect() << true;
}

void TestTitlebar::restore()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QRect, expectedGeometry);
    QFETCH(bool, expectedMaximized);

    QSettings& settings = halvik::appSettings();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        settings.setValue(it.key(), it.value());

    FrameWindow window;
    window.setGeometry(10, 10, 320, 240);
    // Construction alone does the restoring, so settings and starting geometry must be in place by
    // now. The window owns the bar and deletes it.
    new Titlebar(&window);

    QCOMPARE(window.isMaximized(), expectedMaximized);
    if (expectedMaximized) {
        // Maximizing shows the window, while a plain geometry restore must leave it hidden.
        QVERIFY(window.isVisible());
        settings.sync();
        QCOMPARE(settings.value("fullscreen").toBool(), true);
    } else {
        QVERIFY(!window.isVisible());
        QCOMPARE(window.geometry(), expectedGeometry);
    }
    // Restoring writes nothing but the maximized state.
    QCOMPARE(settings.contains("x"), stored.contains("x"));
    QCOMPARE(settings.contains("width"), stored.contains("width"));
}

void TestTitlebar::placedGeometry_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("expected");

    // The primary screen (first) with a 24 px panel at the top, and a larger
    // second screen to its right.
    const QRect primary(0, 24, 1280, 776);
    const QList<QRect> one{primary};
    const QList<QRect> two{primary, QRect(1280, 0, 1920, 1080)};
    const QSize min(300, 200);
    const QSize size(900, 600);
    // Centred in the primary's available area: 0 + (1280 - 900) / 2 = 190 across, 24 + (776 - 600)
    // / 2 = 112 down.
    const QRect centred(190, 112, 900, 600);

    QTest::newRow("inside stays") << QPoint(100, 100) << size << min << one << QRect(100, 100, 900, 600);
    // Negative coordinates go to 0, not to the area's own top at 24.
    QTest::newRow("negative origin to 0") << QPoint(-40, -5) << size << min << one << QRect(0, 0, 900, 600);
    // Screens left of and above the primary: negative places on them stay.
    const QList<QRect> left{primary, QRect(-1920, 0, 1920, 1080)};
    const QList<QRect> above{primary, QRect(0, -1024, 1280, 1024)};
    QTest::newRow("on a screen left of the primary")
        << QPoint(-1500, 200) << size << min << left << QRect(-1500, 200, 900, 600);
    QTest::newRow("on a screen above the primary")
        << QPoint(100, -900) << size << min << above << QRect(100, -900, 900, 600);
    // The same place as in the row for a left screen, but with no screen there x is raised to 0.
    // That brings the window back into view, so y stays 200 and nothing is centred.
    QTest::newRow("left screen unplugged: to 0")
        << QPoint(-1500, 200) << size << min << one << QRect(0, 200, 900, 600);
    // The area ends at x = 1280, so 1280 - 1180 = 100 px still show; one pixel fewer in the next
    // row and the window is centred.
    QTest::newRow("100 px left on the right stays")
        << QPoint(1180, 100) << size << min << one << QRect(1180, 100, 900, 600);
    QTest::newRow("99 px left on the right is centred") << QPoint(1181, 100) << size << min << one << centred;
    // The area ends at y = 24 + 776 = 800, which leaves 800 - 736 = 64 px, exactly the title bar
    // height passed by placedGeometry(). At 737 only 63 px are left.
    QTest::newRow("title bar left at the bottom stays")
        << QPoint(10, 736) << size << min << one << QRect(10, 736, 900, 600);
    QTest::newRow("less than the title bar is centred") << QPoint(10, 737) << size << min << one << centred;
    QTest::newRow("off every screen") << QPoint(1365, 812) << size << min << one << centred;
    QTest::newRow("on the second screen")
        << QPoint(1500, 200) << size << min << two << QRect(1500, 200, 900, 600);
    QTest::newRow("second screen unplugged") << QPoint(1500, 200) << size << min << one << centred;
    QTest::newRow("cut to the largest screen")
        << QPoint(1300, 0) << QSize(30000, 30000) << min << two << QRect(1300, 0, 1920, 1080);
    // No screen holds (5000, 5000), so the window goes to the primary and takes that screen's
    // size, not the larger second one's.
    QTest::newRow("cut to the primary it is centred on")
        << QPoint(5000, 5000) << QSize(30000, 30000) << min << two << QRect(0, 24, 1280, 776);
    // 1600 x 1000 would fit the second screen, but the window stays on the primary and is cut to
    // 1280 x 776. Its place is kept, so it still reaches past the right and bottom edges.
    QTest::newRow("cut to the smaller screen it stays on")
        << QPoint(100, 100) << QSize(1600, 1000) << min << two << QRect(100, 100, 1280, 776);
    // Adding place and size as plain int would overflow here; the result must still be the
    // primary's area.
    QTest::newRow("INT_MAX everywhere")
        << QPoint(INT_MAX, INT_MAX) << QSize(INT_MAX, INT_MAX) << min << one << QRect(0, 24, 1280, 776);
    QTest::newRow("negative size raised to the minimum")
        << QPoint(100, 100) << QSize(-500, INT_MIN) << min << one << QRect(100, 100, 300, 200);
    // The size is raised to the minimum even where that exceeds the screen: 1400 x 900 on an area
    // of 1280 x 776.
    QTest::newRow("minimum beats the screen")
        << QPoint(0, 0) << QSize(500, 500) << QSize(1400, 900) << one << QRect(0, 0, 1400, 900);
    QTest::newRow("no screens: only the size limits")
        << QPoint(70, 80) << size << min << QList<QRect>() << QRect(70, 80, 900, 600);
}

void TestTitlebar::placedGeometry()
{
    QFETCH(QPoint, pos);
    QFETCH(QSize, size);
    QFETCH(QSize, minimum);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, expected);

    // Without screens the primary is an empty rectangle, and the place must then come back
    // unchanged.
    const QRect primary = screens.isEmpty() ? QRect() : screens.first();
    QCOMPARE(Titlebar::placedGeometry(pos, size, minimum, screens, primary, 64), expected);
}

void TestTitlebar::systemDragStoresSettledGeometry()
{
    // After the window system took a drag, the client hears of its end only
    // through the geometry it reports: what the window then has is stored,
    // once it is still.
    Frame frame;
    makeFrame(frame);
    QWidget* window = frame.window.data();
    QSettings& settings = halvik::appSettings();

    halvik::widgets::followSystemDrag(window, true);
    window->setGeometry(150, 90, 420, 310);
    // Two changes in quick succession: the stored width must be the last one, 430, not the 420 in
    // between.
    window->setGeometry(160, 95, 430, 320);
    QTRY_COMPARE(settings.value("width").toInt(), 430);
    QCOMPARE(settings.value("x").toInt(), window->x());
    QCOMPARE(settings.value("y").toInt(), window->y());
    QCOMPARE(settings.value("height").toInt(), 320);

    // Once the drag has settled with no button held, the window's own moves
    // are not drags.
    window->setGeometry(10, 10, 500, 400);
    // Waits three settle periods, long enough for a wrongly stored 500 to show up before the width
    // is checked.
    QTest::qWait(3 * halvik::widgets::systemDragSettleMs);
    QCOMPARE(settings.value("width").toInt(), 430);

    // A move stores the position only.
    settings.remove("width");
    // The flag tells a resize (true) from a move (false). The old width is removed first, or its
    // leftover would hide whether the move stored one.
    halvik::widgets::followSystemDrag(window, false);
    window->move(40, 50);
    QTRY_COMPARE(settings.value("x").toInt(), window->x());
    QVERIFY(!settings.contains("width"));
}

// hover and focus are the third and fourth background colours; order is the button's place among
// the three at the end of the row.
void TestTitlebar::buttons_data()
{
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("hover");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("order");

    QTest::newRow("minimize") << "Minimize"
                              << "#292b2f"
                              << "#202225" << 0;
    QTest::newRow("maximize") << "Maximize"
                              << "#292b2f"
                              << "#202225" << 1;
    QTest::newRow("close") << "Close"
                           << "#c00"
                           << "#f00" << 2;
}

void TestTitlebar::buttons()
{
    QFETCH(QString, tip);
    QFETCH(QString, hover);
    QFETCH(QString, focus);
    QFETCH(int, order);

    FrameWindow window;
    auto* bar = new Titlebar(&window);
    QCOMPARE(bar->objectName(), QStringLiteral("titlebar"));
    QButton* button = buttonWithTip(bar, tip);
    QVERIFY(button);
    QCOMPARE(button->accessibleName(), tip);
    QVERIFY(!button->icon().isNull());
    QCOMPARE(button->backgrounds().mid(0, 4),
             (QStringList{QStringLiteral("transparent"), QStringLiteral("transparent"), hover, focus}));
    QCOMPARE(button->colors().first(), QStringLiteral("#fff"));
    QCOMPARE(button->radii().first(), QStringLiteral("2px"));

    // Row order: logo, title, spacer, minimize, maximize, close.
    auto* row = bar->findChild<QHBoxLayout*>(QStringLiteral("h_title_layout_2"));
    QVERIFY(row);
    QCOMPARE(row->count(), 6);
    // Three items come before the buttons, so order 0 to 2 means items 3 to 5, the last of the
    // six.
    QCOMPARE(row->itemAt(3 + order)->widget(), button);
}

void TestTitlebar::closeButtonAsksParentToHide()
{
    Frame frame;
    makeFrame(frame);
    QButton* close = buttonWithTip(frame.bar, QStringLiteral("Close"));
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(frame.window->hideRequests, 1);
    // Hiding is the window's own business.
    QVERIFY(frame.window->isVisible());
    QVERIFY(!frame.window->isMinimized());
}

void TestTitlebar::maximizeAndMinimizeButtons()
{
    Frame frame;
    makeFrame(frame);
    QSettings& settings = halvik::appSettings();

    QTest::mouseClick(buttonWithTip(frame.bar, QStringLiteral("Maximize")), Qt::LeftButton);
    QVERIFY(frame.window->isMaximized());
    QCOMPARE(settings.value("fullscreen").toBool(), true);
    // Looked up by the same tip as before, so this also relies on the tooltip staying "Maximize"
    // while the window is maximized.
    QTest::mouseClick(buttonWithTip(frame.bar, QStringLiteral("Maximize")), Qt::LeftButton);
    QVERIFY(!frame.window->isMaximized());
    settings.sync();
    QCOMPARE(settings.value("fullscreen").toBool(), false);

    QTest::mouseClick(buttonWithTip(frame.bar, QStringLiteral("Minimize")), Qt::LeftButton);
    QVERIFY(frame.window->isMinimized());
    // Minimizing must not go through the window's doHide() slot.
    QCOMPARE(frame.window->hideRequests, 0);
}

void TestTitlebar::dragMovesWindow()
{
    Frame frame;
    makeFrame(frame);
    Titlebar* bar = frame.bar;
    QCOMPARE(bar->pressPos(), QPoint(0, 0));

    sendMouse(bar, QEvent::MouseButtonPress, QPointF(50, 10));
    QCOMPARE(bar->pressPos(), QPoint(50, 10));
    // The bar moves with the window, so the pointer stays at the press point
    // in bar coordinates; each move shifts the window by the difference.
    sendMouse(bar, QEvent::MouseMove, QPointF(60.7, 15.2));
    // Fractions are dropped, not rounded: (60, 15) - (50, 10) moves the window from (100, 80) to
    // (110, 85). The next move is 5 px left of the press point and takes x back to 105.
    QCOMPARE(frame.window->pos(), QPoint(110, 85));
    sendMouse(bar, QEvent::MouseMove, QPointF(45, 10));
    QCOMPARE(frame.window->pos(), QPoint(105, 85));
    sendMouse(bar, QEvent::MouseButtonRelease, QPointF(50, 10));
    // (-1, -1) marks that no drag is under way.
    QCOMPARE(bar->pressPos(), QPoint(-1, -1));

    QSettings& settings = halvik::appSettings();
    settings.sync();
    QCOMPARE(settings.value("x").toInt(), 105);
    QCOMPARE(settings.value("y").toInt(), 85);
    // A drag stores the position alone; width and maximized state stay out of the settings.
    QVERIFY(!settings.contains("width"));
    QVERIFY(!settings.contains("fullscreen"));

    // Without a press, moves do nothing.
    sendMouse(bar, QEvent::MouseMove, QPointF(90, 30));
    // The move reported a held left button, so that alone must not start a drag.
    QCOMPARE(frame.window->pos(), QPoint(105, 85));
}

void TestTitlebar::dragFromMaximizedRestoresUnderPointer_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("firstMove");
    // Where the restored 400 px bar is held: the press's share of the
    // maximized bar's width.
    QTest::addColumn<QPoint>("held");
    // x scales with the bar's width, 400 * 400 / 800 = 200, while y is kept at 10.
    QTest::newRow("middle") << QPoint(400, 10) << QPoint(410, 30) << QPoint(200, 10);
    QTest::newRow("right, by the buttons") << QPoint(700, 12) << QPoint(690, 200) << QPoint(350, 12);
    QTest::newRow("left edge") << QPoint(4, 5) << QPoint(90, 40) << QPoint(2, 5);
}

void TestTitlebar::dragFromMaximizedRestoresUnderPointer()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, firstMove);
    QFETCH(QPoint, held);
    Frame frame;
    makeFrame(frame);
    Titlebar* bar = frame.bar;
    bar->toggleMaximize();
    QVERIFY(frame.window->isMaximized());
    QTRY_COMPARE(bar->width(), 800); // the offscreen screen's width, once laid out

    sendMouse(bar, QEvent::MouseButtonPress, press);
    // Taken before the move is sent, because restoring the window changes where the bar's local
    // points lie on the screen.
    const QPoint pointer = bar->mapToGlobal(firstMove);
    sendMouse(bar, QEvent::MouseMove, firstMove);
    QVERIFY(!frame.window->isMaximized());
    QCOMPARE(halvik::appSettings().value("fullscreen").toBool(), false);
    // Restored to its size, under the pointer, held where it was taken.
    QCOMPARE(frame.window->size(), QSize(400, 300));
    QCOMPARE(bar->pressPos(), held);
    QCOMPARE(bar->mapFromGlobal(pointer), held);

    // The drag goes on from there.
    const QPoint restored = frame.window->pos();
    sendMouse(bar, QEvent::MouseMove, QPointF(held + QPoint(10, 5)));
    QCOMPARE(frame.window->pos(), restored + QPoint(10, 5));
    // The window has already followed the move, so releasing at the held point adds no further
    // shift.
    sendMouse(bar, QEvent::MouseButtonRelease, QPointF(held));
    QSettings& settings = halvik::appSettings();
    QCOMPARE(settings.value("x").toInt(), restored.x() + 10);
    QCOMPARE(settings.value("y").toInt(), restored.y() + 5);
}

void TestTitlebar::dropAboveTopMaximizes()
{
    Frame frame;
    makeFrame(frame);
    Titlebar* bar = frame.bar;

    sendMouse(bar, QEvent::MouseButtonPress, QPointF(50, 10));
    sendMouse(bar, QEvent::MouseMove, QPointF(50, -100));
    // The pointer is 110 px above the press point, so y goes from 80 to -30. The release at local
    // y -100 is then at -130 on the screen, above its top.
    QCOMPARE(frame.window->pos(), QPoint(100, -30));
    sendMouse(bar, QEvent::MouseButtonRelease, QPointF(50, -100));
    QVERIFY(frame.window->isMaximized());

    QSettings& settings = halvik::appSettings();
    settings.sync();
    QCOMPARE(settings.value("fullscreen").toBool(), true);
    // A missing value would read as 0 and could pass for the position of a maximized window at the
    // origin, so presence is checked first.
    QVERIFY(settings.contains("x"));
    QVERIFY(settings.contains("y"));
    // What is stored must match the window's place after maximizing, not assume the -30 it was
    // dropped at.
    QCOMPARE(settings.value("x").toInt(), frame.window->pos().x());
    QCOMPARE(settings.value("y").toInt(), frame.window->pos().y());
}

void TestTitlebar::doubleClickToggles()
{
    Frame frame;
    makeFrame(frame);
    QTest::mouseDClick(frame.bar, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    QVERIFY(frame.window->isMaximized());
    QCOMPARE(halvik::appSettings().value("fullscreen").toBool(), true);
    QTest::mouseDClick(frame.bar, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    QVERIFY(!frame.window->isMaximized());
    QCOMPARE(halvik::appSettings().value("fullscreen").toBool(), false);
}

void TestTitlebar::withoutParent()
{
    // Nothing to act on: no crash and nothing stored.
    halvik::appSettings().setValue("fullscreen", true);
    Titlebar bar;
    bar.toggleMaximize();
    sendMouse(&bar, QEvent::MouseButtonPress, QPointF(5, 5));
    sendMouse(&bar, QEvent::MouseMove, QPointF(25, 5));
    sendMouse(&bar, QEvent::MouseButtonRelease, QPointF(25, 5));
    QVERIFY(!bar.isVisible());
    QVERIFY(!halvik::appSettings().contains("x"));
}

HALVIK_TEST_MAIN(TestTitlebar)
#include "tst_titlebar.moc"
