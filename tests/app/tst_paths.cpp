// Where the tray program keeps its files: in the user's real home folder,
// whatever bytes name it, or the password database's when HOME names none.
#include "testenv.h"

#include "app/paths.h"
#include "platform/home.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <filesystem>
#include <system_error>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

class TestPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void homeFolderFrom_data();
    void homeFolderFrom();
    void filesLieInAHomeThatIsNotText();
    void unsetHomeIsSettledFromThePasswordDatabase_data();
    void unsetHomeIsSettledFromThePasswordDatabase();
};

void TestPaths::homeFolderFrom_data()
{
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QByteArray>("passwordHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("HOME as it is") << QByteArray("/home/ann") << QByteArray("/home/pw") << "/home/ann";
    QTest::newRow("HOME cleaned") << QByteArray("/home//ann/") << QByteArray() << "/home/ann";
    QTest::newRow("non-ASCII text") << QByteArray("/home/\xc3\xa4nn") << QByteArray() << "/home/änn";
    QTest::newRow("empty HOME: the password database's")
        << QByteArray() << QByteArray("/home/pw") << "/home/pw";
    QTest::newRow("relative HOME: the password database's")
        << QByteArray("home") << QByteArray("/home/pw") << "/home/pw";
    QTest::newRow("no home at all") << QByteArray() << QByteArray() << QString();
    QTest::newRow("password database's relative") << QByteArray() << QByteArray("pw") << QString();
}

void TestPaths::homeFolderFrom()
{
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, passwordHome);
    QFETCH(QString, expected);
    QCOMPARE(platform::homeFolderFrom(home, passwordHome), expected);
}

// A HOME whose bytes are not UTF-8: the files go into that very folder, not
// into one named by the text Qt would make of it.
void TestPaths::filesLieInAHomeThatIsNotText()
{
    const QByteArray saved = qgetenv("HOME");
    const auto restore = qScopeGuard([&saved] { qputenv("HOME", saved); });
    const QByteArray home = QFile::encodeName(testenv::home()) + "/h\xff\xfeome";
    QVERIFY(::mkdir(home.constData(), 0700) == 0 || errno == EEXIST);
    // Qt cannot name the folder to remove it; the test does, by its bytes.
    const auto remove = qScopeGuard([&home] {
        std::error_code ignored;
        std::filesystem::remove_all(home.toStdString(), ignored);
    });
    qputenv("HOME", home);

    QVERIFY(QDir().mkpath(halvik::paths::dataDir()));
    QFile file(halvik::paths::credentialsYaml());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("credentials: {}\n"), qint64(16));
    file.close();

    struct stat info = {};
    QVERIFY(::stat((home + "/AppData/Local/Halvik/credentials.yaml").constData(), &info) == 0);
    QCOMPARE(qint64(info.st_size), qint64(16));
    // Nothing was made under the name Qt makes of those bytes.
    QVERIFY(!QFileInfo::exists(testenv::home() + QStringLiteral("/h\uFFFD\uFFFDome")));
}

void TestPaths::unsetHomeIsSettledFromThePasswordDatabase_data()
{
    QTest::addColumn<bool>("unset");
    QTest::newRow("unset") << true;
    QTest::newRow("empty") << false;
}

void TestPaths::unsetHomeIsSettledFromThePasswordDatabase()
{
    QFETCH(bool, unset);
    const passwd* entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/')
        QSKIP("This user has no home folder in the password database");
    const QByteArray expected = entry->pw_dir;
    const QByteArray saved = qgetenv("HOME");
    const auto restore = qScopeGuard([&saved] { qputenv("HOME", saved); });
    if (unset)
        qunsetenv("HOME");
    else
        qputenv("HOME", "");

    QCOMPARE(QFile::encodeName(halvik::paths::dataDir()), expected + "/AppData/Local/Halvik");
    QVERIFY(platform::settleHome());
    // The programs it starts find the same folder.
    QCOMPARE(qgetenv("HOME"), expected);
}

HALVIK_TEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
