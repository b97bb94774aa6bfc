#include "widgets/images.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmapCache>

namespace halvik::widgets {

namespace {

// A reader that takes the file for what its name says it is.
void nameTheFormat(QImageReader& reader, const QString& path)
{
    reader.setFormat(QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
}

QSize imageSize(const QString& path)
{
    QImageReader reader(path);
    nameTheFormat(reader, path);
    return reader.size();
}

} // namespace

QString doubleResolutionVariant(const QString& path)
{
    if (!qGuiApp || qGuiApp->devicePixelRatio() <= 1.0)
        return QString();
    const QFileInfo info(path);
    const QString doubled =
        info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1String("@2x.") + info.suffix();
    return QFile::exists(doubled) ? doubled : QString();
}

QPixmap resourcePixmap(const QString& path)
{
    const QString key = QStringLiteral("halvik-image:") + path;
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    QImageReader reader(path);
    nameTheFormat(reader, path);
    // The reader marks an "@2x" file's image with its pixel ratio.
    pixmap = QPixmap::fromImage(reader.read());
    if (!pixmap.isNull())
        QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon resourceIcon(const QString& path)
{
    QIcon icon(resourcePixmap(path));
    if (const QString doubled = doubleResolutionVariant(path); !doubled.isEmpty())
        icon.addPixmap(resourcePixmap(doubled));
    return icon;
}

QPixmap sharpPixmap(const QString& path, QSize size)
{
    const QSize natural = imageSize(path);
    if (!size.isValid())
        size = natural;
    if (size.isEmpty())
        return resourcePixmap(path);
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Unscaled at its own size: the file itself, without decoding its @2x
    // variant as well.
    if (ratio == 1.0 && size == natural)
        return resourcePixmap(path);
    // The icon holds the @2x variant and picks the best file for the ratio.
    return resourceIcon(path).pixmap(size, ratio);
}

} // namespace halvik::widgets
