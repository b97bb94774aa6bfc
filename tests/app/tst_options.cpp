/*
 * Checks the command-line parser: the table in parse_data pairs argument lists with the action,
 * auto-start flag, exit code and a piece of text that options::parse and options::exitCode must
 * give, and parse runs once for each row. A separate test loads the German translation and asks
 * for the help again, to show that its text is translated when parse is called.
 */
#include "app/options.h"
#include "testenv.h"

#include <QTranslator>

class TestOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        // The action travels as an int, because the enum would need a meta-type of its own before
        // QFETCH could fetch it.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("autoStart");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("textHas");

        using R = options::Result;
        QTest::newRow("none") << QStringList{} << int(R::Run) << false << 0 << "";
        QTest::newRow("auto-start") << QStringList{"--auto-start"} << int(R::Run) << true << 0 << "";
        QTest::newRow("-h") << QStringList{"-h"} << int(R::ShowHelp) << false << 0 << "--auto-start";
        QTest::newRow("--help") << QStringList{"--help"} << int(R::ShowHelp) << false << 0
                                << "Usage: halvik-tray [options]";
        // The version number is written out here and in the next row, so both hold only while the
        // program reports 24.7.0.
        QTest::newRow("-v") << QStringList{"-v"} << int(R::ShowVersion) << false << 0
                            << "halvik-tray v24.7.0\n";
        QTest::newRow("--version") << QStringList{"--version"} << int(R::ShowVersion) << false << 0
                                   << "halvik-tray v24.7.0\n";
        QTest::newRow("help wins over version")
            << QStringList{"--version", "--help"} << int(R::ShowHelp) << false << 0 << "--version";
        QTest::newRow("unknown long")
            << QStringList{"--frobnicate"} << int(R::Fail) << false << 2 << "Unknown option 'frobnicate'";
        QTest::newRow("unknown short") << QStringList{"-x"} << int(R::Fail) << false << 2 << "Usage:";
        // The flag was read before the bad option came, but parse does not compare autoStart after
        // a failure, so the true in this row is not checked.
        QTest::newRow("unknown after auto-start")
            << QStringList{"--auto-start", "--bogus"} << int(R::Fail) << true << 2 << "bogus";
        QTest::newRow("stray argument")
            << QStringList{"workspace"} << int(R::Fail) << false << 2 << "Unexpected argument 'workspace'";
        QTest::newRow("value given to a flag")
            << QStringList{"--auto-start=yes"} << int(R::Fail) << false << 2 << "auto-start";
        // QApplication's own options pass through to it, with their values.
        QTest::newRow("Qt options") << QStringList{"-platform", "offscreen", "-style", "fusion", "-reverse"}
                                    << int(R::Run) << false << 0 << "";
        QTest::newRow("Qt option before auto-start")
            << QStringList{"-platform", "xcb", "--auto-start"} << int(R::Run) << true << 0 << "";
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(bool, autoStart);
        QFETCH(int, exitCode);
        QFETCH(QString, textHas);

        // The first entry stands for argv[0], as QCoreApplication::arguments() gives it. It is a
        // full path so that the check below can tell a bare file name from the whole path.
        const options::Result result = options::parse(QStringList{"/usr/bin/halvik-tray"} + arguments);
        QCOMPARE(int(result.action), action);
        QCOMPARE(options::exitCode(result), exitCode);
        if (action != options::Result::Fail)
            QCOMPARE(result.autoStart, autoStart);
        // An empty textHas is contained in any string, so the rows that end in "" check nothing
        // about the text.
        QVERIFY2(result.text.contains(textHas), qPrintable(result.text));
        // The help names the program by its file name, and hides Qt's options.
        if (action == options::Result::ShowHelp || action == options::Result::Fail) {
            QVERIFY2(!result.text.contains(QLatin1String("/usr/bin")), qPrintable(result.text));
            QVERIFY(!result.text.contains(QLatin1String("platform")));
        }
    }

    void helpFollowsTheTranslation()
    {
        QTranslator german;
        QVERIFY(german.load(QStringLiteral(":/i18n/halvik-tray_de.qm")));
        QCoreApplication::installTranslator(&german);
        const options::Result result =
            options::parse({QStringLiteral("halvik-tray"), QStringLiteral("--help")});
        // The translator goes before the checks, because a failed check returns at once and would
        // skip this line. The result already holds its finished text.
        QCoreApplication::removeTranslator(&german);
        QVERIFY2(result.text.contains(QString::fromUtf8("Diese Hilfe anzeigen und beenden.")),
                 qPrintable(result.text));
        QVERIFY(!result.text.contains(QLatin1String("Show this help")));
    }
};

HALVIK_TEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
