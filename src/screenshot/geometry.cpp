/*
 * Turns a mouse drag over the scaled preview into a rectangle of pixels in the capture.
 * selectedPixels() runs the whole chain: it rejects a short drag, works out the size and place of
 * the preview in the label, then maps the ordered drag through that place. No state is kept, and
 * an empty result means that nothing is selected.
 */
#include "screenshot/geometry.h"

#include <QStyle>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace shot {

bool isSelection(QPoint origin, QPoint end)
{
    return qAbs(end.x() - origin.x()) > minimumDrag || qAbs(end.y() - origin.y()) > minimumDrag;
}

QRect normalised(QPoint a, QPoint b)
{
    const QPoint topLeft(qMin(a.x(), b.x()), qMin(a.y(), b.y()));
    const QPoint bottomRight(qMax(a.x(), b.x()), qMax(a.y(), b.y()));
    // Built from a size because QRect(topLeft, bottomRight) counts both corners: x from 10 to 30
    // is 20 wide here, not 21.
    return QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()));
}

QSize previewSize(QSize labelSize, QSize captureSize, qreal ratio)
{
    if (captureSize.isEmpty() || labelSize.isEmpty())
        return QSize();
    // Truncated, as the label's pixel budget is never rounded up.
    const int w = int(labelSize.width() * ratio);
    const int h = int(labelSize.height() * ratio);
    return captureSize.scaled(w, h, Qt::KeepAspectRatio);
}

QRect previewArea(const QRect& labelRect, QSize previewSize, qreal ratio)
{
    if (previewSize.isEmpty() || ratio <= 0)
        return QRect();
    // Exactly how a centred label places its pixmap (QStyle::drawItemPixmap):
    // the logical size rounded, then aligned by the style's integer rule.
    return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, previewSize / ratio, labelRect);
}

QRect mapToCapture(const QRect& selection, const QRect& area, QSize captureSize)
{
    if (selection.isEmpty() || area.isEmpty() || captureSize.isEmpty())
        return QRect();
    // A 1920x1200 capture in a 1728x1080 area at x 96 has a scale of 1.11: x 960 maps to 864 *
    // 1.11 = 960, and x 50 to -51, clamped to 0.
    const qreal sx = qreal(captureSize.width()) / area.width();
    const qreal sy = qreal(captureSize.height()) / area.height();
    auto mapX = [&](int x) {
        return std::clamp(int(std::lround((x - area.x()) * sx)), 0, captureSize.width());
    };
    auto mapY = [&](int y) {
        return std::clamp(int(std::lround((y - area.y()) * sy)), 0, captureSize.height());
    };
    // Edges are mapped, not the size, so a selection wholly in the letterbox has both edges
    // clamped to one bound and comes out empty.
    const int left = mapX(selection.x());
    const int right = mapX(selection.x() + selection.width());
    const int top = mapY(selection.y());
    const int bottom = mapY(selection.y() + selection.height());
    if (right <= left || bottom <= top)
        return QRect();
    return QRect(left, top, right - left, bottom - top);
}

QRect selectedPixels(QPoint origin, QPoint end, const QRect& labelRect, QSize captureSize, qreal ratio)
{
    if (!isSelection(origin, end))
        return QRect();
    const QRect area = previewArea(labelRect, previewSize(labelRect.size(), captureSize, ratio), ratio);
    return mapToCapture(normalised(origin, end), area, captureSize);
}

} // namespace shot
