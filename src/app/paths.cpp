/*
 * Builds the paths of the program's files by appending fixed names to one base folder, and turns
 * arbitrary names into single path components.
 */
#include "app/paths.h"

#include "platform/folders.h"

namespace halvik::paths {

QString dataDir()
{
    return platform::localAppDataDir() + QStringLiteral("/Halvik");
}

QString trayIni()
{
    return dataDir() + QStringLiteral("/tray.ini");
}

QString credentialsYaml()
{
    return dataDir() + QStringLiteral("/credentials.yaml");
}

QString credentialsJson()
{
    return dataDir() + QStringLiteral("/credentials.json");
}

QString lockDir()
{
    return dataDir() + QStringLiteral("/tray/robots");
}

QString logsDir()
{
    return dataDir() + QStringLiteral("/logs");
}

static bool isPlainByte(char c)
{
    // The ranges are plain ASCII, so no byte of a multi-byte UTF-8 character passes.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

QString safeComponent(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    bool plain = !utf8.isEmpty() && utf8.size() <= 200 && utf8.front() != '.';
    for (char c : utf8) {
        if (!plain)
            break;
        plain = isPlainByte(c);
    }
    if (plain)
        return name;

    // '%' itself is never plain, so encoded names cannot collide with plain ones.
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(utf8.size() * 3 + 1);
    for (char ch : utf8) {
        // Unsigned, because a negative char would give an index outside the digit table. Byte 0xC3
        // becomes "%C3".
        const auto c = static_cast<unsigned char>(ch);
        // A dot is encoded only at the very start: ".." becomes "%2E.", and "a/b" becomes "a%2Fb".
        if (isPlainByte(ch) && !(out.isEmpty() && ch == '.')) {
            out += QLatin1Char(ch);
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 0xF]);
        }
    }
    // An empty id still needs a name that is not the folder itself.
    if (out.isEmpty())
        out = QStringLiteral("%");
    return out;
}

} // namespace halvik::paths
