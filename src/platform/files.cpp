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

#ifdef Q_OS_WIN
#include <QFileInfo>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
#ifdef Q_OS_WIN
    const bool ok = ::_commit(fd) == 0;
#else
    const bool ok = ::fsync(fd) == 0;
#endif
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

RegularOpen openRegularFile(QFile& file, QIODevice::OpenMode mode, QString* problem)
{
#ifdef Q_OS_WIN
    const QFileInfo info(file.fileName());
    if (!info.exists())
        return RegularOpen::Missing;
    if (!info.isFile())
        return RegularOpen::NotRegular;
    if (file.open(mode))
        return RegularOpen::Opened;
    if (problem)
        *problem = file.errorString();
    return RegularOpen::Failed;
#else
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
#endif
}

} // namespace platform
