/*
 * Feeds a table of drags to shot::selectedPixels and checks the capture rectangle that comes back.
 * Each row gives two drag points, the rectangle of the preview label, the capture's size, a pixel
 * ratio and the expected result. Points and label are in logical widget coordinates, while capture
 * and result are in capture pixels. The rows cover corner order, clipping, scaling, centring bars,
 * the minimum drag length and an empty capture, and need no window or screen.
 */
#include "screenshot/geometry.h"

#include "testenv.h"

// Which capture pixels a drag over the full-screen preview selects.
class TestScreenshotGeometry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the table by the _data suffix, so the two slots must be renamed together.
    void selectedPixels_data();
    void selectedPixels();
};

void TestScreenshotGeometry::selectedPixels_data()
{
    // Rows stream their values in the order of these columns and with exactly these types; 1.0
    // fits qreal, a plain 1 would not.
    QTest::addColumn<QPoint>("origin");
    QTest::addColumn<QPoint>("end");
    QTest::addColumn<QRect>("label");
    QTest::addColumn<QSize>("capture");
    QTest::addColumn<qreal>("ratio");
    // A null rectangle here means that the drag must select nothing.
    QTest::addColumn<QRect>("expected");

    // Sizes are end minus start, not inclusive corners: 100 to 400 gives a width of 300, where
    // QRect built from two points would give 301.
    const QRect screen(0, 0, 1280, 800);
    const QSize full(1280, 800);

    // Normalising: any two opposite corners give the same region.
    QTest::newRow("forward drag") << QPoint(100, 100) << QPoint(400, 300) << screen << full << 1.0
                                  << QRect(100, 100, 300, 200);
    QTest::newRow("reverse drag") << QPoint(400, 300) << QPoint(100, 100) << screen << full << 1.0
                                  << QRect(100, 100, 300, 200);
    // Left comes from one point and top from the other, so swapping whole points is not enough.
    QTest::newRow("up-right drag") << QPoint(100, 300) << QPoint(400, 100) << screen << full << 1.0
                                   << QRect(100, 100, 300, 200);
    QTest::newRow("down-left drag") << QPoint(400, 100) << QPoint(100, 300) << screen << full << 1.0
                                    << QRect(100, 100, 300, 200);

    // Clipping to the picture.
    QTest::newRow("past the bottom right")
        << QPoint(1200, 700) << QPoint(1400, 900) << screen << full << 1.0 << QRect(1200, 700, 80, 100);
    QTest::newRow("before the top left")
        << QPoint(-50, -30) << QPoint(100, 100) << screen << full << 1.0 << QRect(0, 0, 100, 100);

    // Device pixel ratios: logical widget points, device pixels out.
    QTest::newRow("ratio 2") << QPoint(100, 100) << QPoint(400, 300) << QRect(0, 0, 640, 400) << full << 2.0
                             << QRect(200, 200, 600, 400);
    QTest::newRow("ratio 2 reverse") << QPoint(400, 300) << QPoint(100, 100) << QRect(0, 0, 640, 400) << full
                                     << 2.0 << QRect(200, 200, 600, 400);
    QTest::newRow("ratio 1.5") << QPoint(100, 100) << QPoint(400, 300) << QRect(0, 0, 800, 600)
                               << QSize(1200, 900) << 1.5 << QRect(150, 150, 450, 300);
    // The label ends at 640,400, which leaves 40x20 logical pixels of the drag, or 80x40 in the
    // capture.
    QTest::newRow("ratio 2 clipped") << QPoint(600, 380) << QPoint(700, 450) << QRect(0, 0, 640, 400) << full
                                     << 2.0 << QRect(1200, 760, 80, 40);

    // Letterboxing: a 1920x1080 capture in a 1280x1024 label shows as
    // 1280x720 from y = 152, each logical pixel covering 1.5 capture pixels.
    QTest::newRow("letterbox") << QPoint(100, 152) << QPoint(400, 352) << QRect(0, 0, 1280, 1024)
                               << QSize(1920, 1080) << 1.0 << QRect(150, 0, 450, 300);
    // The start at y = 50 is pulled down to 152, so the result equals the row above.
    QTest::newRow("letterbox bar clipped") << QPoint(100, 50) << QPoint(400, 352) << QRect(0, 0, 1280, 1024)
                                           << QSize(1920, 1080) << 1.0 << QRect(150, 0, 450, 300);
    // Long enough on both axes, yet both ends lie above y = 152, so no picture is covered.
    QTest::newRow("inside the bar only") << QPoint(100, 10) << QPoint(400, 150) << QRect(0, 0, 1280, 1024)
                                         << QSize(1920, 1080) << 1.0 << QRect();
    // Pillarboxing: an 800x800 capture in a 1280x800 label starts at x = 240.
    QTest::newRow("pillarbox") << QPoint(240, 0) << QPoint(340, 100) << screen << QSize(800, 800) << 1.0
                               << QRect(0, 0, 100, 100);
    // Only x = 240 to 300 lies on the picture, hence the width of 60.
    QTest::newRow("pillarbox bar clipped")
        << QPoint(100, 100) << QPoint(300, 200) << screen << QSize(800, 800) << 1.0 << QRect(0, 100, 60, 100);
    // Ratio 2 and letterbox together: 2560x1440 pixels in a 640x400 label
    // show as 640x360 from y = 20, each logical pixel covering 4.
    QTest::newRow("ratio 2 letterbox") << QPoint(100, 20) << QPoint(400, 220) << QRect(0, 0, 640, 400)
                                       << QSize(2560, 1440) << 2.0 << QRect(400, 0, 1200, 800);
    // The label need not start at the widget's corner.
    QTest::newRow("label offset") << QPoint(110, 120) << QPoint(210, 220) << QRect(10, 20, 640, 400)
                                  << QSize(640, 400) << 1.0 << QRect(100, 100, 100, 100);

    // Too short a drag selects nothing: 20 pixels or less on both axes.
    QTest::newRow("no movement") << QPoint(100, 100) << QPoint(100, 100) << screen << full << 1.0 << QRect();
    QTest::newRow("20 on both axes") << QPoint(100, 100) << QPoint(120, 120) << screen << full << 1.0
                                     << QRect();
    QTest::newRow("20 back on both axes")
        << QPoint(120, 120) << QPoint(100, 100) << screen << full << 1.0 << QRect();
    // Exceeding 20 on one axis is enough; the other may be shorter.
    QTest::newRow("21 on x") << QPoint(100, 100) << QPoint(121, 110) << screen << full << 1.0
                             << QRect(100, 100, 21, 10);
    QTest::newRow("21 back on y") << QPoint(100, 121) << QPoint(95, 100) << screen << full << 1.0
                                  << QRect(95, 100, 5, 21);
    // Passes the length check but has no height, so the region is still empty.
    QTest::newRow("21 on x, nothing on y")
        << QPoint(100, 100) << QPoint(121, 100) << screen << full << 1.0 << QRect();
    // The threshold is in logical pixels, whatever the ratio.
    QTest::newRow("20 at ratio 2") << QPoint(100, 100) << QPoint(120, 120) << QRect(0, 0, 640, 400) << full
                                   << 2.0 << QRect();
    // 21x5 logical pixels double to 42x10, whereas the row above is refused although it spans 40
    // capture pixels.
    QTest::newRow("21 at ratio 2") << QPoint(100, 100) << QPoint(121, 105) << QRect(0, 0, 640, 400) << full
                                   << 2.0 << QRect(200, 200, 42, 10);

    // A default QSize is invalid (-1 by -1), and even a long drag must then select nothing.
    QTest::newRow("no capture yet") << QPoint(100, 100) << QPoint(400, 300) << screen << QSize() << 1.0
                                    << QRect();
}

void TestScreenshotGeometry::selectedPixels()
{
    QFETCH(QPoint, origin);
    QFETCH(QPoint, end);
    QFETCH(QRect, label);
    QFETCH(QSize, capture);
    QFETCH(qreal, ratio);
    QFETCH(QRect, expected);

    const QRect got = shot::selectedPixels(origin, end, label, capture, ratio);
    // Any empty rectangle passes, wherever it lies: 21x0 at 100,100 is empty but would not compare
    // equal to QRect().
    if (expected.isNull())
        QVERIFY2(got.isEmpty(), qPrintable(QStringLiteral("selected %1,%2 %3x%4")
                                               .arg(got.x())
                                               .arg(got.y())
                                               .arg(got.width())
                                               .arg(got.height())));
    else
        QCOMPARE(got, expected);
}

HALVIK_TEST_GUILESS_MAIN(TestScreenshotGeometry)
#include "tst_geometry.moc"
