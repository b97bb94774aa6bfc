#include "platform/files.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <io.h>
#include <memory>

#include <aclapi.h>
#include <windows.h>

namespace platform {

namespace {

QString systemMessage(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, static_cast<int>(length)).trimmed()
                             : QStringLiteral("error %1").arg(error);
    if (text)
        ::LocalFree(text);
    return message;
}

std::wstring nativePath(const QString& path)
{
    return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
}

} // namespace

void keepRunningPastFileSizeLimit()
{
    // Windows has no signal for a write past a size limit: such a write
    // already fails with an error the caller reports.
}

bool syncToDisk(int fd, const char** reason)
{
    const bool ok = ::_commit(fd) == 0;
    if (!ok && reason)
        *reason = std::strerror(errno);
    return ok;
}

bool replaceFile(const QString& from, const QString& to, bool* swapped, QString* reason)
{
    // Windows cannot swap two names; the replaced file is gone once this
    // returns.
    *swapped = false;
    std::wstring source = nativePath(from);
    std::wstring target = nativePath(to);
    // The new file takes the access rights of the one it replaces, so that
    // an edit never widens who may read it.
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(target.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                &acl, nullptr, &descriptor) == ERROR_SUCCESS) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ::GetSecurityDescriptorControl(descriptor, &control, &revision);
        const SECURITY_INFORMATION which =
            DACL_SECURITY_INFORMATION |
            ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                           : UNPROTECTED_DACL_SECURITY_INFORMATION);
        ::SetNamedSecurityInfoW(source.data(), SE_FILE_OBJECT, which, nullptr, nullptr, acl, nullptr);
        ::LocalFree(descriptor);
    }
    // One rename over the old name, on the disk before it returns. It fails
    // (sharing violation) while another program holds the file open without
    // letting it be replaced, which then is a save that failed.
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (reason)
        *reason = systemMessage(::GetLastError());
    return false;
}

RegularOpen openRegularFile(QFile& file, QIODevice::OpenMode mode, QString* problem)
{
    // No FIFOs live among the files here (named pipes have a namespace of
    // their own); a folder or a device name is what is turned away.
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
}

bool canReplaceOpenFile()
{
    return false;
}

bool restrictToOwner(const QString& path, QString* reason)
{
    // One entry, full control for the user this program runs as; nothing
    // inherited from the folder.
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        if (reason)
            *reason = systemMessage(::GetLastError());
        return false;
    }
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> buffer(new char[size ? size : 1]);
    const bool haveUser = size && ::GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
    const DWORD tokenError = ::GetLastError();
    ::CloseHandle(token);
    if (!haveUser) {
        if (reason)
            *reason = systemMessage(tokenError);
        return false;
    }
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid;

    EXPLICIT_ACCESSW access = {};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(user);
    PACL acl = nullptr;
    DWORD result = ::SetEntriesInAclW(1, &access, nullptr, &acl);
    if (result == ERROR_SUCCESS) {
        std::wstring native = nativePath(path);
        result = ::SetNamedSecurityInfoW(native.data(), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, acl, nullptr);
        ::LocalFree(acl);
    }
    if (result != ERROR_SUCCESS) {
        if (reason)
            *reason = systemMessage(result);
        return false;
    }
    return true;
}

} // namespace platform
