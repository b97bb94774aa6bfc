/*
 * Takes one picture of the screen by asking the desktop portal over D-Bus and reports it as a
 * single signal. capture() subscribes to the expected request path, sends the call and starts a
 * timer; the reply, the Response signal and the timer then compete to end it. All of them go
 * through finish(), and m_pending lets only the first one count. interpret() turns a Response into
 * a picture or an error text, and removes the portal's file if it lies in a throwaway folder.
 */
#include "screenshot/screenportal.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcPortal, "halvik.screenshot.portal", QtInfoMsg)

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Response codes of a portal request.
constexpr uint responseSuccess = 0;
constexpr uint responseCancelled = 1;

// canonicalFilePath() follows symbolic links but is empty for a path that does not exist, so such
// a path is only made absolute and cleaned of "." and "..".
QString resolved(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

ScreenPortal::ScreenPortal(const QDBusConnection& bus, QObject* parent)
    : ScreenCapturer(parent), m_bus(bus), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The time is shown in seconds with up to three significant digits: 30000 ms reads "30"
        // and 1500 ms reads "1.5".
        finish({QImage(), tr("the screenshot portal did not answer within %1 seconds")
                              .arg(m_timeoutMs / 1000.0, 0, 'g', 3)});
    });
}

// Bus names hold characters that an object path may not: ":1.42" with token "halvik7" becomes
// ".../request/1_42/halvik7". The result must match the portal's own path exactly, or the early
// subscription hears nothing.
QString ScreenPortal::requestPath(const QString& uniqueName, const QString& token)
{
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QString ScreenPortal::localFile(const QString& uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return QString();
    return url.toLocalFile();
}

bool ScreenPortal::liesIn(const QString& path, const QStringList& dirs)
{
    const QString file = resolved(path);
    for (const QString& dir : dirs) {
        // An empty entry names no folder, and writableLocation() can return one, so it must not
        // become a root to match against.
        if (dir.isEmpty())
            continue;
        // The closing slash keeps the match to whole folder names: "/tmp/" matches "/tmp/a.png"
        // but not "/tmpfiles/a.png".
        QString root = resolved(dir);
        if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
        if (file.startsWith(root))
            return true;
    }
    return false;
}

QStringList ScreenPortal::throwawayDirs()
{
    QStringList dirs{QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
                     QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)};
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        dirs.append(runtime);
    return dirs;
}

ScreenPortal::Outcome ScreenPortal::interpret(uint response, const QVariantMap& results,
                                              const QStringList& throwawayDirs)
{
    if (response == responseCancelled)
        return {QImage(), tr("the screenshot was refused")};
    if (response != responseSuccess)
        return {QImage(), tr("the screenshot portal could not take the screenshot")};
    const QString uri = results.value(QStringLiteral("uri")).toString();
    const QString path = localFile(uri);
    if (path.isEmpty())
        return {QImage(), tr("the screenshot portal gave no local file (%1)").arg(uri)};
    // The picture is loaded before its file is removed. Removal does not depend on the loading, so
    // an unreadable throwaway file goes too, and a failed removal costs only a warning.
    QImage image(path);
    if (liesIn(path, throwawayDirs) && !QFile::remove(path))
        qCWarning(lcPortal) << "could not remove the portal's picture" << path;
    if (image.isNull())
        return {QImage(), tr("the picture from the screenshot portal could not be read (%1)").arg(path)};
    return {image, QString()};
}

bool ScreenPortal::subscribe(const QString& path)
{
    // Stored even if the connection fails, since onCallFinished() compares the portal's path with
    // it and unsubscribe() needs it to undo the same match.
    m_requestPath = path;
    return m_bus.connect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                         SLOT(onResponse(uint, QVariantMap)));
}

void ScreenPortal::unsubscribe()
{
    // finish() also comes here when there was no bus and nothing was subscribed.
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    m_requestPath.clear();
}

void ScreenPortal::capture()
{
    // A second call while one is running is dropped; the running capture's signal is the only
    // answer.
    if (m_pending)
        return;
    m_pending = true;
    if (!m_bus.isConnected()) {
        // Reported from the event loop, as every other outcome is.
        QTimer::singleShot(0, this, [this] { finish({QImage(), tr("there is no D-Bus session bus")}); });
        return;
    }
    // A new random token for each capture gives each request its own path, so a late Response to
    // an earlier request is not taken for this one.
    const QString token = QStringLiteral("halvik%1").arg(QRandomGenerator::global()->generate() & 0x7fffffff);
    if (!subscribe(requestPath(m_bus.baseService(), token)))
        qCWarning(lcPortal) << "could not subscribe to" << m_requestPath << m_bus.lastError().message();

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, screenshotInterface,
                                                       QStringLiteral("Screenshot"));
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("interactive"), false},
                              {QStringLiteral("modal"), false}};
    call << QString() << options;
    // The call is asynchronous, so the event loop keeps running. Its timeout covers only the
    // reply; m_timer also covers the wait for Response after it.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &ScreenPortal::onCallFinished);
    m_timer->start(m_timeoutMs);
}

void ScreenPortal::onCallFinished(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    // Response may have come before this reply, or the timer may have fired. The capture is then
    // over, and subscribing again below would leave a stale subscription.
    if (!m_pending)
        return;
    QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        const QDBusError error = reply.error();
        qCDebug(lcPortal) << "Screenshot call failed:" << error.name() << error.message();
        // These four errors mean that the service, object, interface or method does not exist, so
        // the user is told that there is no portal rather than that it failed.
        if (error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::UnknownObject ||
            error.type() == QDBusError::UnknownInterface || error.type() == QDBusError::UnknownMethod)
            finish({QImage(), tr("the desktop offers no screenshot portal (%1)").arg(error.name())});
        else
            finish({QImage(), tr("the screenshot portal failed: %1").arg(error.message())});
        return;
    }
    // Portals older than the handle token answer on a path of their own.
    const QString path = reply.value().path();
    if (path != m_requestPath) {
        // The old path must go first, because unsubscribe() reads m_requestPath and subscribe()
        // overwrites it.
        unsubscribe();
        subscribe(path);
    }
}

void ScreenPortal::onResponse(uint response, const QVariantMap& results)
{
    if (!m_pending)
        return;
    finish(interpret(response, results, throwawayDirs()));
}

void ScreenPortal::finish(const Outcome& outcome)
{
    if (!m_pending)
        return;
    // All state is reset before the signal goes out, so a slot connected to it may call capture()
    // again at once.
    m_pending = false;
    m_timer->stop();
    unsubscribe();
    if (outcome.error.isEmpty())
        Q_EMIT captured(outcome.image);
    else
        Q_EMIT failed(outcome.error);
}
