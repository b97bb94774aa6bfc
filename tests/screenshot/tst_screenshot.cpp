#include "screenshot/screenshot.h"

#include "testenv.h"

#include <QBuffer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>

namespace {

// A picture whose colours say where each pixel lies: red = x, green = y.
QImage knownPicture()
{
    QImage image(240, 160, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x, y, 0));
    return image;
}

// The program's widget with the known picture as "the screen" and its
// output collected instead of written to standard output.
class TestableScreenshot : public Screenshot
{
public:
    TestableScreenshot() : Screenshot(1.0) {}
    QList<QByteArray> outputs;

protected:
    QPixmap grabScreen(QScreen*) override { return QPixmap::fromImage(knownPicture()); }
    void writeOutput(const QByteArray& text) override { outputs.append(text); }
};

QImage decoded(const QByteArray& base64)
{
    QImage image;
    image.loadFromData(QByteArray::fromBase64(base64), "PNG");
    return image.convertToFormat(QImage::Format_RGB32);
}

void press(QWidget* w, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void release(QWidget* w, QPoint pos, Qt::MouseButton button)
{
    QMouseEvent event(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), button, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void drag(QWidget* w, QPoint from, QPoint to)
{
    press(w, from, Qt::LeftButton, Qt::LeftButton);
    QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    release(w, to, Qt::LeftButton);
}

// Runs handler on the next modal dialog once it is open.
template <typename Dialog> void onModal(std::function<void(Dialog*)> handler)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, handler] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            handler(dialog);
        }
    });
    poll->start();
}

} // namespace

// The capture window as the user meets it: the preview, the drag and what the
// drag writes, including a preview letterboxed into a window of another shape.
class TestScreenshot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void selection_data();
    void selection();
    void rejectedDragStartsAfresh();
    void laterPressKeepsOrigin();
    void save_data();
    void save();

private:
    // Shows the capture window at size with the known picture in it.
    void showCapture(QSize size);
    TestableScreenshot* shot = nullptr;
};

void TestScreenshot::init()
{
    shot = new TestableScreenshot;
}

void TestScreenshot::cleanup()
{
    delete shot;
    shot = nullptr;
}

void TestScreenshot::showCapture(QSize size)
{
    shot->resize(size);
    shot->show();
    QVERIFY(QTest::qWaitForWindowExposed(shot));
    QVERIFY(QMetaObject::invokeMethod(shot, "shootScreen"));
}

void TestScreenshot::selection_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QRect>("expected");

    QTest::newRow("picture fills the window")
        << QSize(240, 160) << QPoint(30, 20) << QPoint(130, 120) << QRect(30, 20, 100, 100);
    QTest::newRow("reverse drag") << QSize(240, 160) << QPoint(130, 120) << QPoint(30, 20)
                                  << QRect(30, 20, 100, 100);
    QTest::newRow("past the edge") << QSize(240, 160) << QPoint(200, 100) << QPoint(300, 300)
                                   << QRect(200, 100, 40, 60);
    // 240x240: the picture shows 240x160 from y = 40.
    QTest::newRow("letterboxed") << QSize(240, 240) << QPoint(30, 60) << QPoint(130, 160)
                                 << QRect(30, 20, 100, 100);
    // 360x120: the picture shows 180x120 from x = 90, each shown pixel 4/3.
    QTest::newRow("pillarboxed, scaled down")
        << QSize(360, 120) << QPoint(120, 15) << QPoint(210, 90) << QRect(40, 20, 120, 100);
    // 480x320: the picture shows twice its size.
    QTest::newRow("scaled up") << QSize(480, 320) << QPoint(60, 40) << QPoint(260, 240)
                               << QRect(30, 20, 100, 100);
}

void TestScreenshot::selection()
{
    QFETCH(QSize, window);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QRect, expected);

    showCapture(window);

    // What the user sees under the drag's start is what gets written there:
    // the preview pixel at the start point shows (nearly, after smoothing) the
    // colour of the region's corner pixel.
    const QPoint corner(qMin(from.x(), to.x()), qMin(from.y(), to.y()));
    const QRgb seen = shot->grab().toImage().pixel(corner);
    const QRgb wanted = knownPicture().pixel(expected.topLeft());
    QVERIFY2(qAbs(qRed(seen) - qRed(wanted)) <= 2 && qAbs(qGreen(seen) - qGreen(wanted)) <= 2,
             qPrintable(QStringLiteral("preview shows %1,%2 at the corner, the region starts with %3,%4")
                            .arg(qRed(seen))
                            .arg(qGreen(seen))
                            .arg(qRed(wanted))
                            .arg(qGreen(wanted))));

    drag(shot, from, to);
    QCOMPARE(shot->outputs.size(), 1);
    const QByteArray text = shot->outputs.first();
    QVERIFY(!text.contains('\n'));
    QCOMPARE(decoded(text), knownPicture().copy(expected));

    // dumpImage writes the same selection again.
    QVERIFY(QMetaObject::invokeMethod(shot, "dumpImage"));
    QCOMPARE(shot->outputs.size(), 2);
    QCOMPARE(shot->outputs.at(1), text);
}

void TestScreenshot::rejectedDragStartsAfresh()
{
    showCapture(QSize(240, 160));
    drag(shot, QPoint(10, 10), QPoint(30, 30));
    QVERIFY(shot->outputs.isEmpty());
    // The next drag starts where it is made, not at the forgotten origin.
    drag(shot, QPoint(100, 50), QPoint(150, 90));
    QCOMPARE(shot->outputs.size(), 1);
    QCOMPARE(decoded(shot->outputs.first()), knownPicture().copy(QRect(100, 50, 50, 40)));
}

void TestScreenshot::laterPressKeepsOrigin()
{
    showCapture(QSize(240, 160));
    press(shot, QPoint(20, 20), Qt::LeftButton, Qt::LeftButton);
    // A second left press (its release lost on the way) must not move the start.
    press(shot, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    release(shot, QPoint(120, 80), Qt::LeftButton);
    QCOMPARE(shot->outputs.size(), 1);
    QCOMPARE(decoded(shot->outputs.first()), knownPicture().copy(QRect(20, 20, 100, 60)));
}

void TestScreenshot::save_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("saved");

    QTest::newRow("saved") << QStringLiteral("shot.png") << true;
    // No image writer for that suffix: the save fails.
    QTest::newRow("unwritable format") << QStringLiteral("shot.nosuchformat") << false;
}

void TestScreenshot::save()
{
    QFETCH(QString, file);
    QFETCH(bool, saved);

    showCapture(QSize(240, 160));
    // A reverse drag: the saved picture is the normalised region too.
    drag(shot, QPoint(130, 120), QPoint(30, 20));
    QCOMPARE(shot->outputs.size(), 1);

    const QString path = testenv::home() + QLatin1Char('/') + file;
    QString caption;
    QString warningTitle;
    QString warningText;
    onModal<QFileDialog>([&](QFileDialog* dialog) {
        caption = dialog->windowTitle();
        if (!saved) {
            onModal<QMessageBox>([&](QMessageBox* box) {
                warningTitle = box->windowTitle();
                warningText = box->text();
                box->accept();
            });
        }
        // Type the name as a user would: with the name field focused, the
        // dialog's own late selection of its initial name cannot replace it.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        dialog->activateWindow();
        if (!edit || !QTest::qWaitForWindowActive(dialog)) {
            dialog->reject();
            return;
        }
        edit->setFocus();
        edit->setText(path);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QVERIFY(QMetaObject::invokeMethod(shot, "saveScreenshot"));

    QCOMPARE(caption, QStringLiteral("Save As"));
    QCOMPARE(QFile::exists(path), saved);
    if (saved) {
        QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32), knownPicture().copy(30, 20, 100, 100));
        QVERIFY(warningTitle.isEmpty());
    } else {
        QCOMPARE(warningTitle, QStringLiteral("Save Error"));
        QCOMPARE(
            warningText,
            QStringLiteral("The image could not be saved to \"%1\".").arg(QDir::toNativeSeparators(path)));
    }
}

HALVIK_TEST_MAIN(TestScreenshot)
#include "tst_screenshot.moc"
