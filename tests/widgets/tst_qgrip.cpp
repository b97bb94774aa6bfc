/*
 * Checks a window's resize grip from plain arithmetic outward: the static rectangle calculation by
 * table, then the cursor, size limits and style sheet a grip takes from its kind and position,
 * then mouse events on a grip inside a shown window. The event tests send press, move and release
 * straight to the grip and read the outcome from the window's geometry and the application
 * settings. The order of those events matters, because the grip keeps the press point between them
 * and measures a move against it. The settings are shared by the tests, so they are emptied before
 * a test starts.
 */
#include "app/globals.h"
#include "testenv.h"
#include "widgets/qgrip.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QSettings>
#include <QtTest>

namespace {

// Builds one mouse event and delivers it synchronously, so a caller can compare the window's state
// on its next line. The position is given in the target's coordinates and mapped to the screen at
// the moment of the call; once a drag has moved the window, the same local point yields another
// global one.
void sendMouse(QWidget* target, QEvent::Type type, QPointF local, Qt::MouseButton button = Qt::LeftButton)
{
    // Qt reports the buttons that are down after the event, so a release leaves none. The button
    // argument changes only which button the event names; the held state is the left button
    // whatever is passed.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    // A move is not caused by a button, so it names none and shows the drag only through the held
    // buttons.
    QMouseEvent event(type, local, target->mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

// Qt Test runs the private slots in the order they are declared and treats a slot with the suffix
// _data as the table for its namesake. A helper declared among them would run as a test.
class TestQGrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void resized_data();
    void resized();
    void construction_data();
    void construction();
    void squareFrameDropsTheRadius();
    void clickWritesGeometry();
    void dragResizesWindow_data();
    void dragResizesWindow();
};

// Runs before each test function and again before each row of a table. The checks that a key is
// absent depend on it, since a key left by an earlier test would make them fail.
void TestQGrip::init()
{
    halvik::appSettings().clear();
    halvik::appSettings().sync();
}

// The starting rectangle spans x 100 to 500 and y 100 to 400. A left or top grip has to move the
// origin and change the size by opposite amounts, so that the far edge stays at 500 or 400.
void TestQGrip::resized_data()
{
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");
    QTest::addColumn<QRect>("expected");

    const QRect g(100, 100, 400, 300);
    const QSize min(200, 150);
    const QSize max(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

    // The origin moves to 110 and the size drops to 390 by 290, which keeps 110 + 390 at 500 and
    // 110 + 290 at 400.
    QTest::newRow("TopLeft by 10,10")
        << g << int(QGrip::TopLeft) << 10 << 10 << min << max << QRect(110, 110, 390, 290);
    // Negative deltas pull the corner outward, so the window grows: 90 + 410 is still 500 and 80 +
    // 320 is still 400.
    QTest::newRow("TopLeft by -10,-20")
        << g << int(QGrip::TopLeft) << -10 << -20 << min << max << QRect(90, 80, 410, 320);
    // A straight edge uses only the delta across it. The 30 is dropped, while -5 lifts the top to
    // 95 and adds 5 to the height.
    QTest::newRow("Top ignores dx") << g << int(QGrip::Top) << 30 << -5 << min << max
                                    << QRect(100, 95, 400, 305);
    QTest::newRow("Bottom") << g << int(QGrip::Bottom) << 30 << 25 << min << max << QRect(100, 100, 400, 325);
    QTest::newRow("Right") << g << int(QGrip::Right) << -40 << 25 << min << max << QRect(100, 100, 360, 300);
    QTest::newRow("Left") << g << int(QGrip::Left) << 15 << 25 << min << max << QRect(115, 100, 385, 300);
    // The two axes follow different rules here: the top edge moves the origin to 110 and shortens
    // the height, while the right edge only widens to 410 and leaves x alone.
    QTest::newRow("TopRight") << g << int(QGrip::TopRight) << 10 << 10 << min << max
                              << QRect(100, 110, 410, 290);
    QTest::newRow("BottomLeft") << g << int(QGrip::BottomLeft) << 10 << 10 << min << max
                                << QRect(110, 100, 390, 310);
    QTest::newRow("BottomRight") << g << int(QGrip::BottomRight) << -10 << -10 << min << max
                                 << QRect(100, 100, 390, 290);
    // A position that matches no edge returns the rectangle untouched, even with nonzero deltas.
    QTest::newRow("unknown position") << g << 8 << 10 << 10 << min << max << g;

    // Limits: a clamped dimension keeps the window's origin on that axis.
    const QRect atMinWidth(100, 100, 200, 300);
    // Shrinking by 20 would give 180, below the minimum of 200. The width stays, and x must stay
    // too, or the window would slide right to 120 without changing size.
    QTest::newRow("Left at minimum width")
        << atMinWidth << int(QGrip::Left) << 20 << 0 << min << max << atMinWidth;
    // 400 - 250 gives 150, which is raised to 200. Since x remains 100, it is the right edge that
    // comes in, from 500 to 300.
    QTest::newRow("Left past minimum width")
        << g << int(QGrip::Left) << 250 << 0 << min << max << QRect(100, 100, 200, 300);
    QTest::newRow("Top past minimum height")
        << g << int(QGrip::Top) << 0 << 200 << min << max << QRect(100, 100, 400, 150);
    QTest::newRow("Bottom beyond maximum")
        << g << int(QGrip::Bottom) << 0 << 100 << min << QSize(800, 350) << QRect(100, 100, 400, 350);
    // 300 + 100 is cut to 350 and y stays at 100, so the bottom edge ends at 450 although the top
    // was dragged.
    QTest::newRow("Top beyond maximum")
        << g << int(QGrip::Top) << 0 << -100 << min << QSize(800, 350) << QRect(100, 100, 400, 350);
    QTest::newRow("Right beyond maximum")
        << g << int(QGrip::Right) << 500 << 0 << min << QSize(450, 600) << QRect(100, 100, 450, 300);
    // Clamping is decided per axis: the width would be 150 and becomes 200 with x kept, while the
    // height is within its limits and moves y to 110.
    QTest::newRow("TopLeft clamps one axis")
        << g << int(QGrip::TopLeft) << 250 << 10 << min << max << QRect(100, 110, 200, 290);
}

// The calculation is static and takes the limits as arguments, so neither a grip nor a window is
// needed to test it.
void TestQGrip::resized()
{
    QFETCH(QRect, geometry);
    QFETCH(int, position);
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);
    QFETCH(QRect, expected);
    QCOMPARE(QGrip::resized(geometry, position, dx, dy, minimum, maximum), expected);
}

// The rows separate what the kind decides from what the position decides: size limits come from
// the kind and the border rule from the position, while a corner's cursor depends on both.
void TestQGrip::construction_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("position");
    QTest::addColumn<Qt::CursorShape>("cursor");
    QTest::addColumn<QSize>("minimumSize");
    QTest::addColumn<QSize>("maximumSize");
    QTest::addColumn<QString>("rule");

    // Qt's own upper bound for a widget's size, so a maximum of M means that the dimension is left
    // free.
    const int M = QWIDGETSIZE_MAX;
    // Equal minimum and maximum fix the thickness at 4 while the length stays free. Three borders
    // are switched off, which leaves only the line on the top side.
    QTest::newRow("top") << int(QGrip::Horizontal) << int(QGrip::Top) << Qt::SizeVerCursor << QSize(0, 4)
                         << QSize(M, 4) << "border-bottom: 0; border-left: 0; border-right: 0";
    QTest::newRow("left") << int(QGrip::Vertical) << int(QGrip::Left) << Qt::SizeHorCursor << QSize(4, 0)
                          << QSize(4, M) << "border-right: 0; border-bottom: 0; border-top: 0";
    // A corner keeps its two outer borders and rounds the point where they meet. The corner rules
    // carry their own semicolon, and the template in the test adds another; the comparison is
    // exact, so both belong to the expected text.
    QTest::newRow("top left") << int(QGrip::Corner) << int(QGrip::TopLeft) << Qt::SizeFDiagCursor
                              << QSize(4, 4) << QSize(4, 4)
                              << "border-right: 0; border-bottom: 0; border-top-left-radius: 4px;";
    // Diagonally opposite corners share a cursor: top right goes with bottom left, and top left
    // with bottom right.
    QTest::newRow("top right") << int(QGrip::Corner) << int(QGrip::TopRight) << Qt::SizeBDiagCursor
                               << QSize(4, 4) << QSize(4, 4)
                               << "border-left: 0; border-bottom: 0; border-top-right-radius: 4px;";
    QTest::newRow("bottom left") << int(QGrip::Corner) << int(QGrip::BottomLeft) << Qt::SizeBDiagCursor
                                 << QSize(4, 4) << QSize(4, 4)
                                 << "border-right: 0; border-top: 0; border-bottom-left-radius: 4px;";
    QTest::newRow("bottom right") << int(QGrip::Corner) << int(QGrip::BottomRight) << Qt::SizeFDiagCursor
                                  << QSize(4, 4) << QSize(4, 4)
                                  << "border-left: 0; border-top: 0; border-bottom-right-radius: 4px;";
    // The kind still gives the 4 by 4 size and the position still gives the border rule, but no
    // diagonal fits an edge, so the cursor stays the plain arrow.
    QTest::newRow("corner on an edge")
        << int(QGrip::Corner) << int(QGrip::Bottom) << Qt::ArrowCursor << QSize(4, 4) << QSize(4, 4)
        << "border-top: 0; border-left: 0; border-right: 0";
    // Without a known kind the size is unrestricted and the cursor is the arrow, yet the border
    // rule still follows the position.
    QTest::newRow("unknown kind") << 7 << int(QGrip::Right) << Qt::ArrowCursor << QSize(0, 0) << QSize(M, M)
                                  << "border-left: 0; border-bottom: 0; border-top: 0";
    // The kind alone sets the cursor and the fixed height here, so an unknown position changes
    // neither.
    QTest::newRow("unknown position")
        << int(QGrip::Horizontal) << 9 << Qt::SizeVerCursor << QSize(0, 4) << QSize(M, 4) << "";
}

// The style sheet is compared as one string, so spacing and the order of declarations count. A new
// grip reports (0, 0) as its press point, which differs from the (-1, -1) it holds after a
// release.
void TestQGrip::construction()
{
    QFETCH(int, kind);
    QFETCH(int, position);
    QFETCH(Qt::CursorShape, cursor);
    QFETCH(QSize, minimumSize);
    QFETCH(QSize, maximumSize);
    QFETCH(QString, rule);

    const QGrip grip(kind, position, "#40444b", "#202225");
    QCOMPARE(grip.cursor().shape(), cursor);
    QCOMPARE(grip.minimumSize(), minimumSize);
    QCOMPARE(grip.maximumSize(), maximumSize);
    QCOMPARE(grip.styleSheet(),
             QStringLiteral("background-color: #40444b; border: 1px solid #202225; %1;").arg(rule));
    QCOMPARE(grip.pressPos(), QPoint(0, 0));
}

void TestQGrip::squareFrameDropsTheRadius()
{
    // Without a translucent window the corners are square: each loses its
    // radius declaration and keeps the rest; a straight strip is unchanged.
    const QList<std::pair<int, QString>> cases{
        {QGrip::TopLeft, "border-right: 0; border-bottom: 0; "},
        {QGrip::TopRight, "border-left: 0; border-bottom: 0; "},
        {QGrip::BottomLeft, "border-right: 0; border-top: 0; "},
        {QGrip::BottomRight, "border-left: 0; border-top: 0; "},
        {QGrip::Top, "border-bottom: 0; border-left: 0; border-right: 0"},
    };
    // The radius is the last declaration of a corner rule, so without it the rule ends in a space,
    // and the expected texts keep that space.
    for (const auto& [position, rule] : cases) {
        const int kind = position == QGrip::Top ? int(QGrip::Horizontal) : int(QGrip::Corner);
        // The last argument selects the square frame. The construction test omits it and gets
        // rounded corners, so rounding is the default.
        const QGrip grip(kind, position, "#40444b", "#202225", false);
        QCOMPARE(grip.styleSheet(),
                 QStringLiteral("background-color: #40444b; border: 1px solid #202225; %1;").arg(rule));
    }
}

// Press and release happen at one spot with no move between them. The release must still store the
// geometry, and the window must not change.
void TestQGrip::clickWritesGeometry()
{
    QWidget window;
    auto* layout = new QGridLayout(&window);
    auto* grip = new QGrip(QGrip::Corner, QGrip::BottomRight);
    // The layout makes the grip a child of the window, which then deletes it; the grip finds
    // itself inside the window it is meant to resize.
    layout->addWidget(grip, 1, 1);
    window.setGeometry(40, 50, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Read only after the window is exposed, because the platform may place it elsewhere than was
    // asked.
    const QRect before = window.geometry();

    sendMouse(grip, QEvent::MouseButtonPress, QPointF(1, 1));
    QCOMPARE(grip->pressPos(), QPoint(1, 1));
    sendMouse(grip, QEvent::MouseButtonRelease, QPointF(1, 1));
    // A release resets the press point to (-1, -1), the mark that no drag is under way.
    QCOMPARE(grip->pressPos(), QPoint(-1, -1));
    QCOMPARE(window.geometry(), before);

    QSettings& settings = halvik::appSettings();
    settings.sync();
    // The position is compared with the window's own, not with 40 and 50, for the same reason that
    // the geometry is read late. The size is compared with fixed numbers.
    QCOMPARE(settings.value("x").toInt(), window.pos().x());
    QCOMPARE(settings.value("y").toInt(), window.pos().y());
    QCOMPARE(settings.value("width").toInt(), 300);
    QCOMPARE(settings.value("height").toInt(), 200);
    QVERIFY(!settings.contains("fullscreen"));

    // The values reached the file itself.
    const QSettings file(settings.fileName(), QSettings::IniFormat);
    QCOMPARE(file.value("width").toInt(), 300);
    QCOMPARE(file.value("height").toInt(), 200);
}

// The window starts at (100, 100) with 300 by 200, and the move is added to a press at (2, 2). The
// minimum width varies by row, while the maximum height of 250 is set in the test body.
void TestQGrip::dragResizesWindow_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("minimumWidth");
    QTest::addColumn<QPointF>("move");
    QTest::addColumn<QRect>("expected");

    // Event positions are truncated toward zero: 10.9 moves by 10.
    QTest::newRow("left inward") << int(QGrip::Left) << 120 << QPointF(10.9, 0) << QRect(110, 100, 290, 200);
    // The minimum equals the current width, so dragging 20 inward may change neither the width nor
    // x.
    QTest::newRow("left at minimum width")
        << int(QGrip::Left) << 300 << QPointF(20, 0) << QRect(100, 100, 300, 200);
    QTest::newRow("bottom outward") << int(QGrip::Bottom) << 120 << QPointF(0, 30)
                                    << QRect(100, 100, 300, 230);
    // 200 + 500 would be 700, and the window's maximum height cuts it to 250.
    QTest::newRow("bottom beyond maximum")
        << int(QGrip::Bottom) << 120 << QPointF(0, 500) << QRect(100, 100, 300, 250);
    QTest::newRow("top left") << int(QGrip::TopLeft) << 120 << QPointF(10, 10) << QRect(110, 110, 290, 190);
}

void TestQGrip::dragResizesWindow()
{
    QFETCH(int, position);
    QFETCH(int, minimumWidth);
    QFETCH(QPointF, move);
    QFETCH(QRect, expected);

    QWidget window;
    // The limits are set on the window, not handed to the grip, so this test also covers that the
    // grip reads them from there.
    window.setMinimumSize(minimumWidth, 100);
    window.setMaximumSize(1000, 250);
    auto* layout = new QGridLayout(&window);
    // Rows for a straight edge also use the corner kind: which edges a drag moves is decided by
    // the position. The layout cell likewise plays no part.
    auto* grip = new QGrip(QGrip::Corner, position);
    layout->addWidget(grip, 0, 0);
    window.setGeometry(100, 100, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Keep the test independent of where the platform placed the window.
    window.setGeometry(100, 100, 300, 200);

    sendMouse(grip, QEvent::MouseButtonPress, QPointF(2, 2));
    // In the first row the pointer arrives at (12.9, 2). Cut to 12 and less the press at 2, that
    // is a shift of 10, so x becomes 110 and the width 290.
    sendMouse(grip, QEvent::MouseMove, QPointF(2, 2) + move);
    QCOMPARE(window.geometry(), expected);
    sendMouse(grip, QEvent::MouseButtonRelease, QPointF(2, 2) + move);

    // A move after the release does nothing.
    sendMouse(grip, QEvent::MouseMove, QPointF(40, 40));
    QCOMPARE(window.geometry(), expected);

    // Values set through this object can be read back from it at once, so no sync is needed before
    // comparing.
    QSettings& settings = halvik::appSettings();
    QCOMPARE(settings.value("width").toInt(), expected.width());
    QCOMPARE(settings.value("height").toInt(), expected.height());
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included below, after the class.
HALVIK_TEST_MAIN(TestQGrip)
#include "tst_qgrip.moc"
