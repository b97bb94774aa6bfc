#include "platform/autostart.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcAutoStart, "halvik.autostart")

namespace platform {

QString autoStartEntryPath()
{
    // Qt honours an absolute $XDG_CONFIG_HOME and falls back to ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/halvik-tray.desktop");
}

QString desktopExecArgument(const QString& program)
{
    // Inside double quotes, '"', '`', '$' and '\' must be escaped with '\'.
    QString quoted;
    quoted.reserve(program.size() + 8);
    quoted += QLatin1Char('"');
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');

    // The Exec value is itself a string value, unescaped before it is split
    // into arguments; and '%' starts a field code.
    QString value;
    value.reserve(quoted.size() + 8);
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        case '%':
            value += QStringLiteral("%%");
            break;
        default:
            value += c;
        }
    }
    return value;
}

QByteArray autoStartEntry(const QString& program)
{
    const QString exec =
        QStringLiteral("Exec=") + desktopExecArgument(program) + QStringLiteral(" --auto-start");

    QString entry;
    QFile templ(QStringLiteral(":/resources/halvik.desktop"));
    if (templ.open(QIODevice::ReadOnly))
        entry = QString::fromUtf8(templ.readAll());
    if (entry.isEmpty())
        entry = QStringLiteral("[Desktop Entry]\nName=Halvik\nType=Application\n");

    QStringList lines = entry.split(QLatin1Char('\n'));
    bool replaced = false;
    for (QString& line : lines) {
        if (line.startsWith(QLatin1String("Exec="))) {
            line = exec;
            replaced = true;
        }
    }
    if (!replaced) {
        // Keep the key inside the [Desktop Entry] group: right after its header.
        const int header = lines.indexOf(QStringLiteral("[Desktop Entry]"));
        lines.insert(header < 0 ? lines.size() : header + 1, exec);
    }
    QString out = lines.join(QLatin1Char('\n'));
    if (!out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    return out.toUtf8();
}

bool autoStartRegistered()
{
    return QFileInfo::exists(autoStartEntryPath());
}

void registerAutoStart()
{
    const QString path = autoStartEntryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qCDebug(lcAutoStart) << "cannot create the autostart folder for" << path;
        return;
    }
    // Written through a temporary file, so a session starting meanwhile never
    // sees half an entry.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(autoStartEntry(QCoreApplication::applicationFilePath())) < 0 || !file.commit())
        qCDebug(lcAutoStart) << "cannot write" << path << file.errorString();
}

void unregisterAutoStart()
{
    const QString path = autoStartEntryPath();
    QFile file(path);
    if (file.exists() && !file.remove())
        qCDebug(lcAutoStart) << "cannot remove" << path << file.errorString();
}

} // namespace platform
