#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace halvik::widgets {

// An image of the program's own, read in the format its file name gives.
// Left to find the format itself, Qt's image reader loads every image plugin
// installed to ask each whether it reads the file: the first image read
// would load them all. Kept in the pixmap cache under its path, so that the
// same file shown twice (the tray icon and the title bar's logo) is decoded
// once.
QPixmap resourcePixmap(const QString& path);

// The double-resolution variant beside an image ("name@2x.png" beside
// "name.png") on a scaled screen, where there is one; otherwise empty.
QString doubleResolutionVariant(const QString& path);

// An icon of the program's own image, read as resourcePixmap() reads it:
// with its double-resolution variant ("name@2x.png") where there is one and
// the screen is scaled, as QIcon would take it from the file name.
QIcon resourceIcon(const QString& path);

// The image at `path` as a pixmap of logical `size` (the image's own size when
// `size` is invalid) for the application's device pixel ratio: made from the
// double-resolution variant beside it ("name@2x.png") where there is one,
// scaled smoothly and marked with its pixel ratio, so that it is drawn sharp
// on a scaled screen instead of enlarged from a low-resolution copy.
QPixmap sharpPixmap(const QString& path, QSize size = QSize());

} // namespace halvik::widgets
