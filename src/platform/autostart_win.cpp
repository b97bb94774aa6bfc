#include "platform/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcAutoStart, "halvik.autostart")

namespace platform {

namespace {

const QString runKey = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");

// The value is named after the program ("halvik-tray"), which is also the
// name the uninstaller removes.
QString valueName()
{
    return QCoreApplication::applicationName();
}

} // namespace

bool autoStartRegistered()
{
    QSettings settings(runKey, QSettings::NativeFormat);
    return settings.contains(valueName());
}

void registerAutoStart()
{
    QSettings settings(runKey, QSettings::NativeFormat);
    // Quoted: the folder may hold spaces ("C:\Users\Ann Lee\...").
    const QString path = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    settings.setValue(valueName(), QLatin1Char('"') + path + QStringLiteral("\" --auto-start"));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qCDebug(lcAutoStart) << "cannot write the Run value" << valueName();
}

void unregisterAutoStart()
{
    // Whatever the value points at, even a program that was moved or
    // uninstalled since: only its name matters.
    QSettings settings(runKey, QSettings::NativeFormat);
    settings.remove(valueName());
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qCDebug(lcAutoStart) << "cannot remove the Run value" << valueName();
}

} // namespace platform
