#pragma once

#include "widgets/qbutton.h"

#include <QIcon>
#include <QList>

class QMovie;

// A QButton that can show an animation as its icon, e.g. a spinner while a
// long operation runs. States: no movie, stopped (no icon), running.
class QLoadingButton : public QButton
{
    Q_OBJECT

public:
    explicit QLoadingButton(QStringList backgrounds = {QStringLiteral("#fff")},
                            QStringList colors = {QStringLiteral("#fff")},
                            QStringList radii = {QStringLiteral("6px")},
                            QString focusBorder = QStringLiteral("transparent"),
                            QString margin = QStringLiteral("0px"), QString padding = QStringLiteral("4px"),
                            QString minWidth = QStringLiteral("0px"),
                            QString minHeight = QStringLiteral("0px"), QWidget* parent = nullptr);
    ~QLoadingButton() override;

    // Prepares the animation from an image file or resource. Only the first
    // call creates the movie; later calls ignore the file name. Either way the
    // movie ends up stopped and the icon empty.
    void setMovie(const QString& fileName);

    // The button's animation, or null before setMovie().
    QMovie* movie() const { return m_movie; }

public Q_SLOTS:
    void start();
    void stop();
    void onFrameChanged(int frameNumber);

private:
    QMovie* m_movie = nullptr; // owned: deleted with the button
    // Whether the movie's loop count has been read (at the first start).
    bool m_loopCountRead = false;
    // The pixel ratio of the movie's frames: 2 when its @2x variant plays.
    qreal m_frameRatio = 1.0;
    // One icon per frame of the movie, made the first time the frame shows.
    QList<QIcon> m_frames;
};
