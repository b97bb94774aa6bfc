#include "platform/home.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <fcntl.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {

QByteArray passwordDatabaseHome()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry = {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return QByteArray();
    return QByteArray(found->pw_dir);
}

// A name for the folder at `bytes` that any process of the user can follow
// while this program runs, made of text only: the folder's descriptor under
// /proc. Empty where there is no such name, or the folder cannot be opened.
QString descriptorName(const QByteArray& bytes)
{
#ifdef Q_OS_LINUX
    static QMutex mutex;
    static QHash<QByteArray, QString> opened;
    const QMutexLocker lock(&mutex);
    if (const auto it = opened.constFind(bytes); it != opened.constEnd())
        return *it;
    // Kept open for the rest of the run: the name lives as long as it does.
    const int fd = ::open(bytes.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return QString();
    const QString name = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd);
    opened.insert(bytes, name);
    return name;
#else
    Q_UNUSED(bytes);
    return QString();
#endif
}

} // namespace

QString homeFolderFrom(const QByteArray& home, const QByteArray& passwordHome)
{
    // A relative HOME names no folder of its own; neither does "/" alone,
    // which is what Qt makes of an empty one.
    const auto usable = [](const QByteArray& bytes) {
        return bytes.startsWith('/');
    };
    const QByteArray bytes = usable(home) ? home : passwordHome;
    if (!usable(bytes))
        return QString();
    const QString text = QFile::decodeName(bytes);
    if (QFile::encodeName(text) == bytes)
        return QDir::cleanPath(text);
    return descriptorName(bytes);
}

QString homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    return homeFolderFrom(home, home.startsWith('/') ? QByteArray() : passwordDatabaseHome());
}

bool settleHome()
{
    if (!qgetenv("HOME").startsWith('/')) {
        const QByteArray fallback = passwordDatabaseHome();
        if (!fallback.startsWith('/'))
            return false;
        qputenv("HOME", fallback);
    }
    return !homeFolder().isEmpty();
}

} // namespace platform
