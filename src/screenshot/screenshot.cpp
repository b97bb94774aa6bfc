/*
 * Counts down, takes a picture of the screen, shows it full screen and writes the part the user
 * drags over to standard output. The timer drives updateCountDown(), which either grabs the screen
 * itself or asks the capturer, whose signals bring the picture or an error later. Both ways fill
 * capture, which stays at full resolution while refreshPreview() puts a scaled copy in the label.
 * origin and end hold the drag in widget coordinates, a null point meaning not set, and
 * capturePixels() maps them to the capture. A capturer has to be set before the countdown runs
 * out.
 */
#include "screenshot/screenshot.h"

#include "screenshot/geometry.h"
#include "screenshot/screencapturer.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

Screenshot::Screenshot(double pixelRatio) : QWidget(nullptr), pixelRatio(pixelRatio)
{
    previewLabel = new QLabel(this);
    previewLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    previewLabel->setContentsMargins(0, 0, 0, 0);

    // This cursor applies to the whole application, so it also shows over the countdown window.
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);

    auto* layout = new QVBoxLayout(this);

    countdownWindow = new QMainWindow(this);
    countdownWindow->setAttribute(Qt::WA_TranslucentBackground);
    countdownWindow->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    countdownLabel = new QLabel(countdownWindow);
    countdownLabel->setWindowOpacity(1.0);
    countdownWindow->setWindowTitle(tr("HALVIK"));
    countdownWindow->setFixedSize(250, 250);
    // A separate window takes no room in the layout.
    layout->addWidget(countdownWindow);
    countdownWindow->activateWindow();
    countdownWindow->raise();
    countdownWindow->show();

    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(previewLabel);

    // The rubber band follows the pointer even before a button is held.
    setAttribute(Qt::WA_MouseTracking);

    timer = new QTimer;
    connect(timer, &QTimer::timeout, this, &Screenshot::updateCountDown);
    timer->start(1000);
}

Screenshot::~Screenshot()
{
    // The timer was created without a parent, so nothing else deletes it.
    delete timer;
}

void Screenshot::setCapturer(ScreenCapturer* capturer)
{
    portal = capturer;
    // The window becomes the owner and deletes the capturer with itself. The pointer must not be
    // null, as it is used at once.
    portal->setParent(this);
    connect(portal, &ScreenCapturer::captured, this, &Screenshot::onPortalCaptured);
    connect(portal, &ScreenCapturer::failed, this, &Screenshot::onPortalFailed);
}

// countDown starts at 6 and drops once a second. Ticks 1 to 5 show 5 to 1, tick 6 hides the
// number, and tick 7 takes the picture, a second later, so that the countdown window has time to
// leave the screen. Without a capturer, tick 8 takes it again in place of the first, stops the
// timer and shows the result.
void Screenshot::updateCountDown()
{
    --countDown;
    if (countDown == 0)
        countdownWindow->hide();
    if (countDown < 0 && portal) {
        // One request only: the portal answers when it likes, and a window
        // shown before its picture arrives would be in the picture.
        timer->stop();
        portal->capture();
        return;
    }
    if (countDown < 0)
        shootScreen();
    if (countDown < -1) {
        timer->stop();
        showCapture();
    }
    if (countDown > 0) {
        QFont font = countdownLabel->font();
        font.setPointSize(128);
        font.setWeight(QFont::Bold);
        countdownLabel->setStyleSheet(QStringLiteral("QLabel { color : red; }"));
        countdownLabel->setFont(font);
        countdownLabel->setFixedHeight(250);
        countdownLabel->setFixedWidth(250);
        countdownLabel->setAlignment(Qt::AlignCenter);
        countdownLabel->setText(QString::number(countDown));
    }
}

void Screenshot::showCapture()
{
    // Changing the flags of a widget hides it, so show() has to come last. The call also replaces
    // the flags set earlier.
    setWindowFlags(Qt::WindowStaysOnTopHint);
    setWindowState(Qt::WindowFullScreen);
    show();
}

void Screenshot::onPortalCaptured(const QImage& image)
{
    capture = QPixmap::fromImage(image);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The ratio does not change capture.size(), which stays in device pixels, so the selection
    // mapping is unaffected.
    capture.setDevicePixelRatio(screen ? screen->devicePixelRatio() : 1.0);
    // The label may not have its full-screen size yet; resizeEvent() scales the picture again when
    // it does.
    refreshPreview();
    showCapture();
}

void Screenshot::onPortalFailed(const QString& reason)
{
    // One line, led by the program's name as command-line tools do, for
    // whatever started the program and reads its output.
    const QString line = tr("The screen could not be captured: %1").arg(reason);
    std::fprintf(stderr, "screenshot: %s\n", qPrintable(line));
    std::fflush(stderr);
    // Ends the event loop with status 1, so that the caller can tell a failed capture from Escape,
    // which ends it with 0.
    QCoreApplication::exit(1);
}

QPixmap Screenshot::grabScreen(QScreen* screen)
{
    return screen->grabWindow(0, 0, 0, -1, -1);
}

void Screenshot::shootScreen()
{
    QScreen* screen = nullptr;
    // windowHandle() is null until the widget has a native window; the primary screen is used
    // then. With no screen at all, capture keeps what it had.
    if (const QWindow* window = windowHandle())
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    capture = grabScreen(screen);
    capture.setDevicePixelRatio(screen->devicePixelRatio());
    refreshPreview();
}

void Screenshot::refreshPreview()
{
    if (capture.isNull()) {
        previewLabel->clear();
        return;
    }
    // A 1280x800 label at ratio 2 gives room for 2560x1600 device pixels, so a capture of that
    // size is shown pixel for pixel, drawn 1280x800 logical pixels large.
    const QSize size = shot::previewSize(previewLabel->size(), capture.size(), pixelRatio);
    QPixmap preview = capture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Shown at the application's ratio, the preview fills the label exactly
    // (up to letterboxing) and the selection mapping can rely on that.
    preview.setDevicePixelRatio(pixelRatio);
    previewLabel->setPixmap(preview);
}

void Screenshot::resizeEvent(QResizeEvent*)
{
    // Smooth scaling of a whole screen is slow, so it is repeated only when the label now calls
    // for another preview size.
    const QSize size = shot::previewSize(previewLabel->size(), capture.size(), pixelRatio);
    const QPixmap shown = previewLabel->pixmap();
    if (shown.isNull() || shown.size() != size)
        refreshPreview();
}

QRect Screenshot::previewRect() const
{
    const QRect contents = previewLabel->contentsRect();
    // Mouse positions are relative to this widget, so the label's rectangle must be too.
    return QRect(previewLabel->mapTo(this, contents.topLeft()), contents.size());
}

QRect Screenshot::capturePixels(QPoint a, QPoint b) const
{
    // The placement is worked out anew from the label's present size, with the same previewSize()
    // call that refreshPreview() uses, so it follows a resize.
    const QRect label = previewRect();
    const QRect area =
        shot::previewArea(label, shot::previewSize(label.size(), capture.size(), pixelRatio), pixelRatio);
    return shot::mapToCapture(shot::normalised(a, b), area, capture.size());
}

QPixmap Screenshot::copyOf(const QRect& pixels) const
{
    // QPixmap::copy() takes an empty rectangle to mean the whole picture; an
    // empty selection must stay empty (and then fails to encode or save).
    if (pixels.isEmpty())
        return QPixmap();
    return capture.copy(pixels);
}

void Screenshot::clearSelection()
{
    // Both points must become null again: a press sets origin only when it is null, and a release
    // is ignored while end is set.
    origin = QPoint();
    end = QPoint();
}

void Screenshot::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // The start is taken only when the left button alone is held, and a further press during the
    // drag does not move it.
    if (event->buttons() == Qt::LeftButton && origin.isNull())
        origin = pos;
    if (!rubberBand)
        rubberBand = new QRubberBand(QRubberBand::Rectangle, this);
    rubberBand->setGeometry(QRect(origin, end));
    rubberBand->show();
}

void Screenshot::mouseMoveEvent(QMouseEvent* event)
{
    if (rubberBand)
        rubberBand->setGeometry(QRect(origin, event->position().toPoint()).normalized());
}

void Screenshot::mouseReleaseEvent(QMouseEvent* event)
{
    if (rubberBand)
        rubberBand->hide();
    // Other buttons do not finish a drag, and once end is set the selection is final.
    if (event->button() != Qt::LeftButton || !end.isNull())
        return;
    end = event->position().toPoint();
    // A drag too short to mean anything, or one that covers nothing of the
    // picture, is forgotten so the user can simply drag again.
    if (!shot::isSelection(origin, end) || capturePixels(origin, end).isEmpty()) {
        clearSelection();
        return;
    }
    writeSelection();
    QCoreApplication::quit();
}

void Screenshot::writeSelection()
{
    const QRect pixels = capturePixels(origin, end);
    const QRect selection = shot::normalised(origin, end);
    origin = selection.topLeft();
    // The size is added because QRect::bottomRight() lies one pixel short: a drag from 10 to 30
    // must keep 30 as its end, not 29. Mapping these ordered points again gives the same pixels.
    end = selection.topLeft() + QPoint(selection.width(), selection.height());

    const QPixmap part = copyOf(pixels);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The buffer writes straight into bytes. An empty selection gives a null pixmap, which saves
    // nothing, so the text is empty too.
    part.save(&buffer, "PNG", -1);
    writeOutput(bytes.toBase64());
}

void Screenshot::writeOutput(const QByteArray& text)
{
    // Written by length with no newline added, so the output is the Base64 text alone.
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void Screenshot::dumpImage()
{
    writeSelection();
}

void Screenshot::keyPressEvent(QKeyEvent* event)
{
    // Quits with nothing written to standard output. Other keys are passed on as unhandled.
    if (event->key() == Qt::Key_Escape)
        QCoreApplication::quit();
    else
        event->ignore();
}

void Screenshot::saveScreenshot()
{
    // Copied before the dialog opens, since its event loop may deliver a resize that changes the
    // mapping.
    const QPixmap part = copyOf(capturePixels(origin, end));

    const QString format = QStringLiteral("png");
    QString initialPath = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (initialPath.isEmpty())
        initialPath = QDir::currentPath();
    initialPath += tr("/untitled.") + format;

    QFileDialog fileDialog(this, tr("Save As"), initialPath);
    fileDialog.setAcceptMode(QFileDialog::AcceptSave);
    fileDialog.setFileMode(QFileDialog::AnyFile);
    fileDialog.setDirectory(initialPath);
    QStringList mimeTypes;
    const QList<QByteArray> supported = QImageWriter::supportedMimeTypes();
    for (const QByteArray& mimeType : supported)
        mimeTypes.append(QLatin1String(mimeType.constData()));
    fileDialog.setMimeTypeFilters(mimeTypes);
    fileDialog.selectMimeTypeFilter(QLatin1String("image/") + format);
    // Added when the user types a name without a suffix. save() below picks the file format from
    // the suffix, so "shot" becomes "shot.png" and is written as PNG.
    fileDialog.setDefaultSuffix(format);
    if (fileDialog.exec() != QDialog::Accepted)
        return;

    const QString fileName = fileDialog.selectedFiles().constFirst();
    if (!part.save(fileName)) {
        QMessageBox::warning(
            this, tr("Save Error"),
            tr("The image could not be saved to \"%1\".").arg(QDir::toNativeSeparators(fileName)),
            QMessageBox::Ok);
    }
}
