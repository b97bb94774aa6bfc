#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The arithmetic between what the user drags over the full-screen preview and
// the pixels of the capture behind it. The preview is the capture scaled to
// fit the label (keeping its aspect ratio) at the application's pixel ratio
// and centred in it, so the picture may be letterboxed; a selection is
// therefore mapped through that placement rather than applied to the capture
// unchanged.
namespace shot {

// A drag whose end stays this close to its start on both axes selects nothing.
constexpr int minimumDrag = 20;

// True when the drag from origin to end is long enough to count as a
// selection: more than minimumDrag pixels on at least one axis.
bool isSelection(QPoint origin, QPoint end);

// The rectangle spanned by two corner points in either order: its top left is
// the smaller coordinates, its size the differences (the end point itself
// lies just outside).
QRect normalised(QPoint a, QPoint b);

// Size in device pixels of the preview image for a label of labelSize
// (logical pixels): the capture scaled to fit labelSize * ratio, keeping the
// aspect ratio.
QSize previewSize(QSize labelSize, QSize captureSize, qreal ratio);

// Where a preview image of previewSize device pixels, shown at ratio, lands
// inside labelRect when centred the way a label centres its pixmap.
QRect previewArea(const QRect& labelRect, QSize previewSize, qreal ratio);

// The capture pixels under selection (logical coordinates, same space as
// area) when the whole capture of captureSize pixels is shown in area. The
// result is clipped to the capture; it is empty when nothing of the picture
// is selected.
QRect mapToCapture(const QRect& selection, const QRect& area, QSize captureSize);

// The whole chain for a finished drag over a label showing the capture:
// empty when the drag is too short or covers nothing of the picture.
QRect selectedPixels(QPoint origin, QPoint end, const QRect& labelRect, QSize captureSize, qreal ratio);

} // namespace shot
