#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace halvik::widgets {

// The image at `path` as a pixmap of logical `size` (the image's own size when
// `size` is invalid) for the application's device pixel ratio: made from the
// double-resolution variant beside it ("name@2x.png") where there is one,
// scaled smoothly and marked with its pixel ratio, so that it is drawn sharp
// on a scaled screen instead of enlarged from a low-resolution copy.
QPixmap sharpPixmap(const QString& path, QSize size = QSize());

} // namespace halvik::widgets
