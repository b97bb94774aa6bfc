// Replacing a file in one step on Windows, and files for their owner only.
#include "platform/files.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include <windows.h>

#include <aclapi.h>

class TestFilesWin : public QObject
{
    Q_OBJECT

    static void write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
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
        const bool replaced = platform::replaceFile(from, to, &swapped, &reason);
        ::CloseHandle(held);
        QVERIFY(!replaced);
        QVERIFY(!reason.isEmpty());
        QCOMPARE(read(to), QByteArray("old"));
        QCOMPARE(read(from), QByteArray("new"));
    }

    void restrictsToOwner()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secret"));
        write(path, "x");
        QString reason;
        QVERIFY2(platform::restrictToOwner(path, &reason), qPrintable(reason));
        // One entry, for the user this runs as, nothing inherited.
        PACL acl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        std::wstring native = QDir::toNativeSeparators(path).toStdWString();
        QCOMPARE(::GetNamedSecurityInfoW(native.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                         nullptr, &acl, nullptr, &descriptor),
                 DWORD(ERROR_SUCCESS));
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ::GetSecurityDescriptorControl(descriptor, &control, &revision);
        QVERIFY(acl);
        const int entries = acl->AceCount;
        const bool protectedList = control & SE_DACL_PROTECTED;
        ::LocalFree(descriptor);
        QCOMPARE(entries, 1);
        QVERIFY(protectedList);
        // Still ours to read and write.
        QCOMPARE(read(path), QByteArray("x"));
        write(path, "y");
        QCOMPARE(read(path), QByteArray("y"));
    }
};

HALVIK_TEST_MAIN(TestFilesWin)
#include "tst_files_win.moc"
