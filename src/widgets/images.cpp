#include "widgets/images.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>

namespace halvik::widgets {

QPixmap sharpPixmap(const QString& path, QSize size)
{
    const QSize natural = QImageReader(path).size();
    if (!size.isValid())
        size = natural;
    if (size.isEmpty())
        return QPixmap(path);
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Unscaled at its own size: the file itself, without decoding its @2x
    // variant as well.
    if (ratio == 1.0 && size == natural)
        return QPixmap(path);
    // QIcon finds the @2x variant and picks the best file for the ratio.
    return QIcon(path).pixmap(size, ratio);
}

} // namespace halvik::widgets
