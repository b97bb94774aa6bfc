// The system's high-contrast setting as GNOME keeps it, read through a
// stand-in for the gsettings tool put first on PATH.

#include "platform/contrast.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Every test finds exactly one folder on PATH, the temporary one, so a gsettings found there is
// the script that test wrote, and without a script there is none to find.
class TestContrast : public QObject
{
    Q_OBJECT

    QTemporaryDir bin;
    // The PATH from before the test. init() takes it and cleanup() puts it back, also after a
    // failed check.
    QByteArray savedPath;

    // A gsettings that prints `output` and ends with `exitCode`, and logs its
    // arguments.
    void fakeTool(const QByteArray& output, int exitCode)
    {
        QFile tool(bin.filePath(QStringLiteral("gsettings")));
        QVERIFY(tool.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The script gets its own folder by cutting the last part off $0 and leaves its arguments
        // there in "args". The output stands between single quotes in the script, so it must not
        // hold one itself.
        tool.write("#!/bin/sh\necho \"$@\" > \"${0%/*}/args\"\nprintf '%s\\n' '" + output + "'\nexit " +
                   QByteArray::number(exitCode) + "\n");
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private Q_SLOTS:
    void init()
    {
        savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()));
        // A script left by the row before would make "no tool" find one, and an old "args" could
        // pass for this row's call.
        QFile::remove(bin.filePath(QStringLiteral("gsettings")));
        QFile::remove(bin.filePath(QStringLiteral("args")));
    }

    void cleanup() { qputenv("PATH", savedPath); }

    void answers_data()
    {
        QTest::addColumn<bool>("tool");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("expected"); // -1: no answer
        QTest::newRow("on") << true << QByteArray("true") << 0 << 1;
        QTest::newRow("off") << true << QByteArray("false") << 0 << 0;
        QTest::newRow("no such schema")
            << true << QByteArray("No such schema \xe2\x80\x9corg.gnome.desktop.a11y.interface\xe2\x80\x9d")
            << 1 << -1;
        QTest::newRow("something else") << true << QByteArray("maybe") << 0 << -1;
        QTest::newRow("no tool") << false << QByteArray() << 0 << -1;
    }

    void answers()
    {
        QFETCH(bool, tool);
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QFETCH(int, expected);
        if (tool)
            fakeTool(output, exitCode);
        QObject context;
        // Stays -1 unless the callback runs, so "no answer" and "off" (0) can be told apart.
        int answer = -1;
        platform::askHighContrast(&context, [&](bool on) { answer = on ? 1 : 0; });
        if (expected >= 0) {
            QTRY_COMPARE(answer, expected);
            // Read after the answer has come, so the script has run and its log is there.
            QFile args(bin.filePath(QStringLiteral("args")));
            QVERIFY(args.open(QIODevice::ReadOnly));
            QCOMPARE(args.readAll().trimmed(),
                     QByteArray("get org.gnome.desktop.a11y.interface high-contrast"));
        } else {
            // Given the tool its time: still no answer.
            QTest::qWait(tool ? 500 : 50);
            QCOMPARE(answer, -1);
        }
    }

    // The answer never reaches a context that is gone.
    void endsWithItsContext()
    {
        fakeTool("true", 0);
        int answers = 0;
        {
            // The context is destroyed right after the question, before the wait below lets events
            // run. An answer that still got through would be counted there.
            QObject context;
            platform::askHighContrast(&context, [&](bool) { ++answers; });
        }
        QTest::qWait(500);
        QCOMPARE(answers, 0);
    }
};

HALVIK_TEST_GUILESS_MAIN(TestContrast)
#include "tst_contrast.moc"
