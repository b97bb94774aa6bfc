// The programs' images on a screen at device pixel ratio 2: each is drawn from
// enough pixels (its @2x variant, or a larger source scaled down) instead of
// being enlarged from a low-resolution copy.
#include "testenv.h"
#include "widgets/images.h"
#include "widgets/qbutton.h"
#include "widgets/qloadingbutton.h"
#include "widgets/titlebar.h"

#include <QApplication>
#include <QIcon>
#include <QtTest>

// The slots rely on main() having set the scale factor. Qt Test runs pixmaps() once for each row
// of pixmaps_data().
class TestHiDpi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pixmaps_data();
    void pixmaps();
    void titlebarIcons();
    void spinnerFrames();
};

void TestHiDpi::initTestCase()
{
    // Stops the run at once if the scale factor did not take effect, since the expected pixel
    // sizes below assume ratio 2.
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
}

void TestHiDpi::pixmaps_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // The double-resolution file it must be made of, pixel for pixel; empty
    // where a larger source is scaled down.
    QTest::addColumn<QString>("source");

    QTest::newRow("robot icon") << ":/images/robot_icon.png" << QSize(24, 18) << ":/images/robot_icon@2x.png";
    QTest::newRow("logo") << ":/images/halvik-logo-alt.png" << QSize(344, 80)
                          << ":/images/halvik-logo-alt@2x.png";
    QTest::newRow("lock, scaled down") << ":/images/lock.png" << QSize(16, 16) << QString();
    QTest::newRow("offline robot, scaled down")
        << ":/images/robot_offline.png" << QSize(72, 121) << QString();
    QTest::newRow("warning, scaled down") << ":/images/warning.png" << QSize(37, 32) << QString();
}

void TestHiDpi::pixmaps()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(QString, source);

    // Rows with a source file pass an invalid size, so the size has to come from the image itself.
    // The other rows ask for their logical size.
    const QSize asked = source.isEmpty() ? size : QSize();
    const QPixmap pixmap = halvik::widgets::sharpPixmap(path, asked);
    QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    // size() counts device pixels: the robot icon's 24 x 18 becomes 48 x 36, and dividing by the
    // ratio gives 24 x 18 again.
    QCOMPARE(pixmap.size(), size * 2);
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), size);
    if (!source.isEmpty()) {
        // QImage's comparison also looks at the format, so both sides are converted to the same
        // one first.
        QCOMPARE(pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 QImage(source).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

void TestHiDpi::titlebarIcons()
{
    QWidget window;
    auto* bar = new Titlebar(&window);
    const QList<QButton*> buttons = bar->findChildren<QButton*>();
    QCOMPARE(buttons.size(), 3);
    for (QButton* button : buttons) {
        // QIcon does not enlarge a pixmap, so an icon with only 24 x 24 pixels would fail the 48 x
        // 48 check.
        const QPixmap pixmap = button->icon().pixmap(QSize(24, 24), 2.0);
        QVERIFY2(pixmap.size() == QSize(48, 48), qPrintable(button->toolTip()));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    }
}

void TestHiDpi::spinnerFrames()
{
    QLoadingButton button;
    button.setMovie(QStringLiteral(":/images/loading.gif"));
    button.start();
    // Runs the event loop until a frame has become the icon.
    QTRY_VERIFY(!button.icon().isNull());
    const QPixmap frame = button.icon().pixmap(QSize(24, 24), 2.0);
    QCOMPARE(frame.size(), QSize(48, 48));
    QCOMPARE(frame.devicePixelRatio(), 2.0);
    button.stop();
}

int main(int argc, char** argv)
{
    testenv::isolateHome();
    // Both variables must be set before QApplication is constructed, which reads them.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestHiDpi tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_hidpi.moc"
