#include "platform/files.h"

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

void keepRunningPastFileSizeLimit()
{
#ifdef SIGXFSZ
    // The write then fails with EFBIG, which the caller sees and reports.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
#endif
}

bool syncToDisk(int fd, const char** reason)
{
    const bool ok = ::fsync(fd) == 0;
    if (!ok && reason)
        *reason = std::strerror(errno);
    return ok;
}

bool replaceFile(const QString& from, const QString& to, bool* swapped, QString* reason)
{
    *swapped = false;
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#if defined(Q_OS_LINUX) && defined(RENAME_EXCHANGE)
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
        *swapped = true;
        return true;
    }
    // No file to swap with, or a file system or kernel that cannot swap:
    // a plain rename does the job with less to tell.
    if (errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#endif
    std::error_code error;
    std::filesystem::rename(source.toStdString(), target.toStdString(), error);
    if (error) {
        if (reason)
            *reason = QString::fromLocal8Bit(error.message().c_str());
        return false;
    }
    return true;
}

bool canReplaceOpenFile()
{
    return true;
}

bool restrictToOwner(const QString& path, QString* reason)
{
    QFile file(path);
    if (file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return true;
    if (reason)
        *reason = file.errorString();
    return false;
}

RegularOpen openRegularFile(QFile& file, QIODevice::OpenMode mode, QString* problem)
{
    // Opened without waiting, then looked at through the open descriptor
    // itself, so that no other file can take the name in between.
    const QByteArray name = QFile::encodeName(file.fileName());
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return RegularOpen::Missing;
        if (problem)
            *problem = QString::fromLocal8Bit(std::strerror(errno));
        return RegularOpen::Failed;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return RegularOpen::NotRegular;
    }
    // Reads of a regular file do not wait on anything; the flag only mattered
    // for the open.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, mode | QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (problem)
            *problem = file.errorString();
        return RegularOpen::Failed;
    }
    return RegularOpen::Opened;
}

} // namespace platform
