// Replacing a file in one step on Windows, and files for their owner only.
#include "platform/files.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

// The tests each work in a QTemporaryDir of their own, which goes with its files at the end, so
// none sees what another left.
class TestFilesWin : public QObject
{
    Q_OBJECT

    static void write(const QString& path, const QByteArray& text)
    {
        // Closed when it goes out of scope, so no handle of the test's own is left on the file
        // when platform code then renames it or changes its access.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        // The marker is a text no test writes, so a missing file is not mistaken for an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Takes the user from this process's own token and returns the SID as text, the form the
    // access list's entries are compared in. Empty when a step fails.
    static QString currentUserSid()
    {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            return QString();
        // Receives the TOKEN_USER and, behind it, the SID its pointer leads to, so the SID must be
        // turned into text while the buffer lives. A SID takes at most 68 bytes, so 256 are
        // enough.
        char buffer[256];
        DWORD size = sizeof buffer;
        QString result;
        wchar_t* sid = nullptr;
        if (::GetTokenInformation(token, TokenUser, buffer, size, &size) &&
            ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
            // Copied first, since the string was allocated by the conversion and has to go back
            // through LocalFree.
            result = QString::fromWCharArray(sid);
            ::LocalFree(sid);
        }
        ::CloseHandle(token);
        return result;
    }

private Q_SLOTS:
    void replaces_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("over an existing file") << true;
        QTest::newRow("where there is none") << false;
    }

    void replaces()
    {
        QFETCH(bool, targetExists);
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("new.tmp"));
        const QString to = dir.filePath(QStringLiteral("credentials.yaml"));
        write(from, "new");
        if (targetExists)
            write(to, "old");
        // Starts as the opposite of what is expected, so the check below shows that replaceFile()
        // set it.
        bool swapped = true;
        QString reason;
        QVERIFY2(platform::replaceFile(from, to, &swapped, &reason), qPrintable(reason));
        QVERIFY(!swapped);
        QCOMPARE(read(to), QByteArray("new"));
        QVERIFY(!QFile::exists(from));
    }

    void fileHeldOpenByAnotherProgramIsNotReplaced()
    {
        // Opened the way many programs do: others may read, nobody may
        // write, delete or rename it meanwhile.
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("new.tmp"));
        const QString to = dir.filePath(QStringLiteral("credentials.yaml"));
        write(from, "new");
        write(to, "old");
        HANDLE held = ::CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                                    GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        bool swapped = false;
        QString reason;
        // The result is kept and the handle closed before anything is checked: a failing QVERIFY
        // returns at once, and a handle left open would also keep the temporary folder from being
        // removed.
        const bool replaced = platform::replaceFile(from, to, &swapped, &reason);
        ::CloseHandle(held);
        QVERIFY(!replaced);
        QVERIFY(!reason.isEmpty());
        QCOMPARE(read(to), QByteArray("old"));
        // A refused replacement leaves both sides as they were, so the new text is still there for
        // another try.
        QCOMPARE(read(from), QByteArray("new"));
    }

    void restrictsToOwner()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secret"));
        write(path, "x");
        QString reason;
        QVERIFY2(platform::restrictToOwner(path, &reason), qPrintable(reason));
        // Nobody but the user this runs as (the system account may appear
        // beside it: Wine, which keeps no access lists of its own, reports
        // it, and it can read every file anyway).
        PACL acl = nullptr;
        // The one allocation to free. acl points into it, so it is released after the loop has
        // read the entries.
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        std::wstring native = QDir::toNativeSeparators(path).toStdWString();
        QCOMPARE(::GetNamedSecurityInfoW(native.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                         nullptr, &acl, nullptr, &descriptor),
                 DWORD(ERROR_SUCCESS));
        QStringList trustees;
        // A file without an access list gives a null acl, which on Windows means access for
        // everyone. The loop then adds nothing, and the check for the own SID fails as it should.
        for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            wchar_t* sid = nullptr;
            // SidStart is the first part of a SID stored inside the entry itself, so its address
            // is the SID's.
            if (::GetAce(acl, i, reinterpret_cast<void**>(&ace)) &&
                ::ConvertSidToStringSidW(reinterpret_cast<PSID>(&ace->SidStart), &sid)) {
                trustees << QString::fromWCharArray(sid);
                ::LocalFree(sid);
            }
        }
        ::LocalFree(descriptor);
        const QString me = currentUserSid();
        // Comes before the loop over the trustees, which an empty list would pass.
        QVERIFY(trustees.contains(me));
        for (const QString& trustee : trustees)
            QVERIFY2(trustee == me || trustee == QLatin1String("S-1-5-18"), qPrintable(trustee));
        // Still ours to read and write.
        QCOMPARE(read(path), QByteArray("x"));
        write(path, "y");
        QCOMPARE(read(path), QByteArray("y"));
    }
};

HALVIK_TEST_GUILESS_MAIN(TestFilesWin)
#include "tst_files_win.moc"
