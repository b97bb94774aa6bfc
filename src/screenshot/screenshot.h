#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QLabel;
class QMainWindow;
class QRubberBand;
class QScreen;
class QTimer;
class ScreenCapturer;

// The whole program: a five-second countdown, a capture of the screen shown
// full screen, and a rubber-band selection whose pixels go to standard output
// as Base64 PNG text.
class Screenshot : public QWidget
{
    Q_OBJECT

public:
    explicit Screenshot(double pixelRatio);
    ~Screenshot() override;

    // Reads the screen through capturer instead of QScreen::grabWindow,
    // which sees nothing on Wayland. The capture is then taken once, as soon
    // as the countdown is over, and the window is shown when the picture
    // arrives; when none comes the program ends with an error.
    void setCapturer(ScreenCapturer* capturer);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // Where the picture comes from and where the text goes; tests replace
    // them to work without a real screen or a real standard output.
    virtual QPixmap grabScreen(QScreen* screen);
    virtual void writeOutput(const QByteArray& text);

private Q_SLOTS:
    void updateCountDown();
    void shootScreen();
    void dumpImage();
    void saveScreenshot();
    void onPortalCaptured(const QImage& image);
    void onPortalFailed(const QString& reason);

private:
    void refreshPreview();
    void showCapture();
    // The preview label's contents in this widget's coordinates.
    QRect previewRect() const;
    // Capture pixels between two widget points, normalised, mapped and clipped.
    QRect capturePixels(QPoint a, QPoint b) const;
    QPixmap copyOf(const QRect& pixels) const;
    void writeSelection();
    void clearSelection();

    double pixelRatio = 1.0;
    QPixmap capture;
    QLabel* previewLabel = nullptr;
    QPoint origin;
    QPoint end;
    QRubberBand* rubberBand = nullptr;
    QMainWindow* countdownWindow = nullptr;
    QLabel* countdownLabel = nullptr;
    QTimer* timer = nullptr;
    ScreenCapturer* portal = nullptr;
    int countDown = 6;
};
