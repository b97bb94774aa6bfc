/*
 * Gives a test process a throwaway home folder by pointing environment variables at a temporary
 * one, and reads and writes the files tests work with. isolateHome() fills a process-wide pointer
 * that home() reads; while it is null, home() answers with QDir::homePath(). The remaining helpers
 * rely on two environment variables or on the path they are given.
 */
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cstdlib>

namespace testenv {

namespace {
QTemporaryDir* g_home = nullptr;
}

void isolateHome()
{
    // A second call keeps the first folder, so paths already handed out stay good.
    if (g_home)
        return;
    g_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/halvik-test-home-XXXXXX"));
    const QString path = g_home->path();
    QDir(path).mkpath(QStringLiteral(".config"));
    QDir(path).mkpath(QStringLiteral("runtime"));
    // The XDG base directory specification wants the runtime folder open to its owner only (0700).
    QFile::setPermissions(path + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(path));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path + QStringLiteral("/.config")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path + QStringLiteral("/runtime")));
#ifdef Q_OS_WIN
    // Windows finds the profile through these rather than HOME.
    QDir(path).mkpath(QStringLiteral("AppData/Local"));
    qputenv("USERPROFILE", QDir::toNativeSeparators(path).toLocal8Bit());
    qputenv("LOCALAPPDATA", QDir::toNativeSeparators(path + QStringLiteral("/AppData/Local")).toLocal8Bit());
#endif
    // The temporary folder is removed at exit; QTemporaryDir does it in its destructor.
    std::atexit([] {
        delete g_home;
        // Back to null, so that a later home() does not read a deleted object.
        g_home = nullptr;
    });
}

QString home()
{
    return g_home ? g_home->path() : QDir::homePath();
}

QString toolsDir()
{
    return qEnvironmentVariable("HALVIK_TOOLS_DIR");
}

QString sourceDir()
{
    return qEnvironmentVariable("HALVIK_SOURCE_DIR");
}

QSet<QString> translatableTexts(const QString& tsName)
{
    QSet<QString> texts;
    QFile file(sourceDir() + QStringLiteral("/translations/") + tsName);
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        // readElementText() moves on to the closing tag. "&Connect" is kept as "Connect", and
        // equal texts become one entry. A parse error also ends the loop, with the texts read so
        // far kept.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("source"))
            texts.insert(xml.readElementText().remove(QLatin1Char('&')).trimmed());
    }
    return texts;
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // On failure QVERIFY returns from this helper only; the calling test function runs on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace testenv
