#include "widgets/qloadingbutton.h"

#include "widgets/images.h"

#include <QIcon>
#include <QMovie>

QLoadingButton::QLoadingButton(QStringList backgrounds, QStringList colors, QStringList radii,
                               QString focusBorder, QString margin, QString padding, QString minWidth,
                               QString minHeight, QWidget* parent)
    : QButton(std::move(backgrounds), std::move(colors), std::move(radii), std::move(focusBorder),
              std::move(margin), std::move(padding), std::move(minWidth), std::move(minHeight), parent)
{}

QLoadingButton::~QLoadingButton()
{
    delete m_movie;
}

void QLoadingButton::setMovie(const QString& fileName)
{
    if (!m_movie) {
        // On a scaled screen the double-resolution variant beside the file
        // ("name@2x.gif") plays, its frames marked with their ratio, so the
        // spinner is as sharp as the rest.
        QString file = fileName;
        if (const QString doubled = halvik::widgets::doubleResolutionVariant(fileName); !doubled.isEmpty()) {
            file = doubled;
            m_frameRatio = 2.0;
        }
        m_movie = new QMovie(file, QByteArray());
        connect(m_movie, &QMovie::frameChanged, this, &QLoadingButton::onFrameChanged);
    }
    m_movie->stop();
    setIcon(QIcon());
}

void QLoadingButton::start()
{
    if (!m_movie)
        return;
    // Asked at the first start, not when the movie is made: knowing the loop
    // count means reading the file's header and loading its image plugin,
    // which the window being built does not need yet.
    if (!m_loopCountRead) {
        m_loopCountRead = true;
        // A finite animation is restarted whenever it ends, so it runs until stop().
        if (m_movie->loopCount() != -1)
            connect(m_movie, &QMovie::finished, this, &QLoadingButton::start);
    }
    m_movie->start();
}

void QLoadingButton::stop()
{
    if (!m_movie)
        return;
    m_movie->stop();
    setIcon(QIcon());
}

void QLoadingButton::onFrameChanged(int frameNumber)
{
    if (!m_movie)
        return;
    // Each frame's icon is made once and shown again at every turn of the
    // animation. A new icon per frame shown would be a new pixmap each time,
    // and the pixmaps drawn from it (the disabled button's greyed spinner)
    // would pile up in the pixmap cache, frame after frame, for as long as
    // the spinner runs.
    constexpr int maxFrames = 256;
    if (frameNumber >= 0 && frameNumber < m_frames.size() && !m_frames.at(frameNumber).isNull()) {
        setIcon(m_frames.at(frameNumber));
        return;
    }
    QPixmap frame = m_movie->currentPixmap();
    frame.setDevicePixelRatio(m_frameRatio);
    const QIcon icon(frame);
    if (frameNumber >= 0 && frameNumber < maxFrames) {
        if (m_frames.size() <= frameNumber)
            m_frames.resize(frameNumber + 1);
        m_frames[frameNumber] = icon;
    }
    setIcon(icon);
}
