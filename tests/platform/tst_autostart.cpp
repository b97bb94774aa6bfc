/*
 * Tests the desktop entry that starts the program at login, at three levels: where the file lies,
 * what registering and removing do to it, and how a program path is quoted in its Exec line. The
 * file tests work on a real folder under the test home, which init() deletes before each test. The
 * quoting tests only compare returned text.
 */
#include "platform/autostart.h"
#include "testenv.h"

#include <QDir>
#include <QFile>

class TestAutoStart : public QObject
{
    Q_OBJECT

    static QString entryPath()
    {
        // Spelled out here instead of asking the platform code, so that a wrong path there is
        // noticed.
        return testenv::home() + QStringLiteral("/.config/autostart/halvik-tray.desktop");
    }

    static QByteArray readEntry()
    {
        QFile file(entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    // Removes the folder as well as the entry, so each test starts unregistered.
    void init() { QDir(testenv::home() + QStringLiteral("/.config/autostart")).removeRecursively(); }

    void entryFollowsXdgConfigHome()
    {
        QCOMPARE(platform::autoStartEntryPath(), entryPath());

        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CONFIG_HOME");
        const QString fallback = platform::autoStartEntryPath();
        // Restored before the comparison, since a failing QCOMPARE returns at once and would leave
        // the variable unset for the tests that follow.
        qputenv("XDG_CONFIG_HOME", saved);
        QCOMPARE(fallback, QDir::homePath() + QStringLiteral("/.config/autostart/halvik-tray.desktop"));
    }

    void registerWriteAndRemove()
    {
        QVERIFY(!platform::autoStartRegistered());

        // The folder does not exist yet: registering creates it.
        platform::registerAutoStart();
        QVERIFY(platform::autoStartRegistered());
        const QByteArray entry = readEntry();
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        // The newlines at both ends make this match a complete line, so extra arguments would fail
        // the test.
        const QByteArray exec =
            "\nExec=\"" + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\" --auto-start\n";
        QVERIFY2(entry.contains(exec), entry.constData());
        QVERIFY(entry.contains("\nType=Application\n"));
        QVERIFY(entry.contains("\nName=Halvik\n"));
        // Counts the text anywhere, so a key that merely ends in "Exec=" would be counted too.
        QCOMPARE(entry.count("Exec="), 1);

        // Registering again rewrites the same entry; no temporary files stay behind.
        platform::registerAutoStart();
        QCOMPARE(readEntry(), entry);
        QCOMPARE(QDir(testenv::home() + QStringLiteral("/.config/autostart")).entryList(QDir::Files),
                 QStringList{QStringLiteral("halvik-tray.desktop")});

        platform::unregisterAutoStart();
        QVERIFY(!platform::autoStartRegistered());
        QVERIFY(!QFile::exists(entryPath()));
        platform::unregisterAutoStart(); // nothing to remove: no harm
        QVERIFY(!platform::autoStartRegistered());
    }

    void anyEntryCounts()
    {
        // An entry from an install elsewhere, or edited by hand, still counts.
        QVERIFY(QDir().mkpath(testenv::home() + QStringLiteral("/.config/autostart")));
        QFile file(entryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nExec=/elsewhere/halvik-tray\n");
        file.close();
        // Holds although Exec names a different program: the entry's presence decides, not its
        // target.
        QVERIFY(platform::autoStartRegistered());
    }

    void execArgument_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("argument");
        // Even a path that needs no quoting is quoted.
        QTest::newRow("plain") << "/usr/bin/halvik-tray"
                               << "\"/usr/bin/halvik-tray\"";
        QTest::newRow("spaces") << "/opt/My Apps/halvik tray"
                                << "\"/opt/My Apps/halvik tray\"";
        QTest::newRow("reserved but safe in quotes") << "/opt/a'b;c&d|e(f)<g>*?#~"
                                                     << "\"/opt/a'b;c&d|e(f)<g>*?#~\"";
        // Quote, backquote, dollar and backslash are escaped inside the quotes;
        // that backslash is then escaped again for the string value.
        QTest::newRow("double quote") << "/opt/a\"b"
                                      << "\"/opt/a\\\\\"b\"";
        QTest::newRow("dollar") << "/opt/$HOME/x"
                                << "\"/opt/\\\\$HOME/x\"";
        QTest::newRow("backquote") << "/opt/`id`"
                                   << "\"/opt/\\\\`id\\\\`\"";
        // One backslash becomes two inside the quotes, and each of these is doubled for the string
        // value, which makes four in the file.
        QTest::newRow("backslash") << "/opt/a\\b"
                                   << "\"/opt/a\\\\\\\\b\"";
        // A percent sign starts a field code in an Exec line, so a literal one is doubled.
        QTest::newRow("percent") << "/opt/100%/x"
                                 << "\"/opt/100%%/x\"";
        // These become the two-character forms \n and \t with a single backslash. A raw newline
        // would end the Exec line in the middle of the path.
        QTest::newRow("newline and tab") << "/opt/a\nb\tc"
                                         << "\"/opt/a\\nb\\tc\"";
    }

    void execArgument()
    {
        QFETCH(QString, program);
        QTEST(platform::desktopExecArgument(program), "argument");
    }

    void entryForPathWithSpaces()
    {
        const QString entry =
            QString::fromUtf8(platform::autoStartEntry("/home/ann/My Programs/halvik-tray"));
        // The quotes close before --auto-start, so the path stays one argument and the option a
        // second one.
        QVERIFY2(entry.contains("\nExec=\"/home/ann/My Programs/halvik-tray\" --auto-start\n"),
                 qPrintable(entry));
        // The program is started directly, with no shell to interpret the path again.
        QVERIFY(!entry.contains("sh -c"));
    }
};

HALVIK_TEST_GUILESS_MAIN(TestAutoStart)
#include "tst_autostart.moc"
