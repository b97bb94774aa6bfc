// The credentials file on Windows: another program that holds the file open
// without letting it be replaced makes a save fail visibly; the change is
// kept and saved with the next one.
#include "testenv.h"

#include "app/paths.h"
#include "runner/credentialstore.h"
#include "runner/credentialwriter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

#include <windows.h>

using testenv::readFile;

namespace {

const QByteArray twoWorkspaces = R"(credentials:
  acme.halvik.app:
    identity: demo@acme.example
    password: cm9ib3RzLWF0LXdvcms=
    robots:
      - rb-1001
      - rb-1002
  globex.halvik.app:
    identity: ops@globex.example
    password: Z2xvYmV4LTIwMjQ=
    robots: [gx-01]
)";

} // namespace

class TestCredentialStoreWin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saveBlockedByAnotherProgramIsReportedAndTriedAgain()
    {
        const QString path = halvik::paths::credentialsYaml();
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(twoWorkspaces);
        }
        CredentialWriter writer;
        QSignalSpy failed(&writer, &CredentialWriter::saveFailed);
        QSignalSpy saved(&writer, &CredentialWriter::saved);

        // Read access shared, nothing else: no writing, renaming or
        // replacing while it is held.
        HANDLE held = ::CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                                    GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not written")));
        writer.forgetRobot(QStringLiteral("acme.halvik.app"), QStringLiteral("rb-1001"));
        QVERIFY(writer.finish(10000));
        ::CloseHandle(held);

        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QDir::toNativeSeparators(path));
        QVERIFY(!failed.at(0).at(1).toString().isEmpty());
        QCOMPARE(writer.failedCount(), 1);
        QCOMPARE(readFile(path), twoWorkspaces);
        // No temporary file left beside it.
        const QStringList files = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files);
        QVERIFY2(files == QStringList{QStringLiteral("credentials.yaml")}, qPrintable(files.join(u' ')));

        // Released: the next change saves both.
        writer.removeWorkspace(QStringLiteral("globex.halvik.app"));
        QVERIFY(writer.finish(10000));
        QTRY_COMPARE(saved.size(), 1);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(writer.failedCount(), 0);
        const QList<CredentialEntry> entries = CredentialStore::readWorkspaces();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.at(0).robots, QStringList{QStringLiteral("rb-1002")});
    }
};

HALVIK_TEST_GUILESS_MAIN(TestCredentialStoreWin)
#include "tst_credentialstore_win.moc"
