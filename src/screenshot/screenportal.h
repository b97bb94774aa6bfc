#pragma once

#include "screenshot/screencapturer.h"

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QDBusPendingCallWatcher;
class QTimer;

// Reads the whole screen through the desktop's screenshot portal
// (org.freedesktop.portal.Screenshot on org.freedesktop.portal.Desktop), the
// one way a Wayland client may see what other clients show.
//
// The portal answers in two steps: the method call returns the object path
// of a request, and the request later emits Response with the picture's URI.
// That path is known in advance from the caller's bus name and a token the
// caller picks, so the signal is subscribed before the call: a quick portal
// may answer before the call's own reply arrives.
class ScreenPortal : public ScreenCapturer
{
    Q_OBJECT

public:
    // How long the portal (and the compositor behind it) may take to answer
    // before the capture counts as failed, rather than leaving the user with
    // a program that waits for ever.
    static constexpr int defaultTimeoutMs = 30000;

    explicit ScreenPortal(const QDBusConnection& bus, QObject* parent = nullptr);

    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    void capture() override;

    // What a Response means, independent of the bus: the picture, or why
    // there is none. A file that lies in one of throwawayDirs is removed once
    // read, since nobody else will ever look at it.
    struct Outcome
    {
        QImage image;
        QString error;
    };
    static Outcome interpret(uint response, const QVariantMap& results, const QStringList& throwawayDirs);

    // The request object the portal creates for a caller with this unique
    // bus name (":1.42") and handle token.
    static QString requestPath(const QString& uniqueName, const QString& token);

    // The local file a "file://" URI names; empty for any other URI.
    static QString localFile(const QString& uri);

    // Whether path lies inside one of dirs (symbolic links resolved, so a
    // link in a temporary folder to a picture elsewhere does not count).
    static bool liesIn(const QString& path, const QStringList& dirs);

    // The folders meant for throwaway files: the temporary folder ($TMPDIR),
    // /tmp, /var/tmp, the user's cache folder and the runtime folder.
    static QStringList throwawayDirs();

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap& results);

private:
    void onCallFinished(QDBusPendingCallWatcher* watcher);
    bool subscribe(const QString& path);
    void unsubscribe();
    void finish(const Outcome& outcome);

    QDBusConnection m_bus;
    QTimer* m_timer = nullptr;
    QString m_requestPath;
    int m_timeoutMs = defaultTimeoutMs;
    bool m_pending = false;
};
