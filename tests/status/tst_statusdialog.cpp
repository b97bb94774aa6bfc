/*
 * Drives the status window through its public handlers and named child widgets, then checks the
 * resulting text, signals and log contents. Each test builds its own dialog on the stack, so no
 * window state carries over to the next. The state tests are table-driven: a row gives a sequence
 * of numeric steps, the line expected after the last one and the number of signals over the whole
 * run. Widgets are looked up by object name and used directly, so those names must stay in step
 * with the dialog.
 */
#include "app/globals.h"
#include "status/statusdialog.h"
#include "testenv.h"
#include "urlcatcher.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QUrl>

class TestStatusDialog : public QObject
{
    Q_OBJECT

    static constexpr int clickDisconnect = -1;

    static QString stateLine(StatusDialog& dialog)
    {
        return dialog.findChild<QLabel*>("statusLabel")->text();
    }
    static QTextEdit* logs(StatusDialog& dialog) { return dialog.findChild<QTextEdit*>("logs"); }
    static void click(StatusDialog& dialog, const char* name)
    {
        dialog.findChild<QPushButton*>(name)->click();
    }

private Q_SLOTS:
    void form()
    {
        StatusDialog dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("StatusDialog"));
        QCOMPARE(dialog.size(), QSize(963, 537));
        QCOMPARE(dialog.windowTitle(),
                 QStringLiteral("Halvik Connect ( acme.%1 )").arg(halvik::serviceDomain()));
        QCOMPARE(dialog.findChild<QLabel*>("label")->text(), QStringLiteral("Current State:"));
        QCOMPARE(stateLine(dialog), QStringLiteral("Connecting"));
        QVERIFY(logs(dialog)->isReadOnly());
        // The two lists are parallel: the text at an index belongs to the button at the same
        // index.
        const QStringList buttons = {"disconnectButton", "logsButton", "clearButton", "hideButton"};
        const QStringList texts = {"Disconnect", "Logs", "Clear", "Hide"};
        for (int i = 0; i < buttons.size(); ++i)
            QCOMPARE(dialog.findChild<QPushButton*>(buttons[i])->text(), texts[i]);
        QCOMPARE(dialog.findChild<QPushButton*>("disconnectButton")->maximumWidth(), 128);
    }

    void states_data()
    {
        QTest::addColumn<QList<int>>("steps"); // states; clickDisconnect presses "Disconnect"
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("connectedSignals");
        QTest::addColumn<int>("disconnectedSignals");

        QTest::newRow("connecting") << QList<int>{1} << "Connecting" << 0 << 0;
        // State 2 changes the line but emits nothing; the one connected signal comes from the 3
        // before it.
        QTest::newRow("disconnected") << QList<int>{3, 2} << "Disconnected" << 1 << 0;
        QTest::newRow("connected") << QList<int>{3} << "Connected" << 1 << 0;
        QTest::newRow("failed") << QList<int>{4} << "Failed" << 0 << 1;
        QTest::newRow("running flow") << QList<int>{5} << "Running flow" << 0 << 0;
        // State 6 shows the same text as state 3, and only the missing signal tells them apart.
        QTest::newRow("idle") << QList<int>{6} << "Connected" << 0 << 0;
        // States 7 and 8 show their waiting texts only after a 3 has been seen; until then the
        // line reads "Connecting".
        QTest::newRow("input before connected") << QList<int>{7} << "Connecting" << 0 << 0;
        QTest::newRow("selection before connected") << QList<int>{8} << "Connecting" << 0 << 0;
        QTest::newRow("input after connected") << QList<int>{3, 7} << "Waiting Input" << 1 << 0;
        QTest::newRow("selection after connected") << QList<int>{3, 8} << "Waiting Selection" << 1 << 0;
        QTest::newRow("idle does not count as connected") << QList<int>{6, 7} << "Connecting" << 0 << 0;
        // 3 emits connected and 4 emits disconnected, yet 8 still shows its waiting text, so a
        // failure does not clear what 3 set.
        QTest::newRow("failed keeps connected once") << QList<int>{3, 4, 8} << "Waiting Selection" << 1 << 1;
        QTest::newRow("disconnect empties the line") << QList<int>{3, clickDisconnect} << "" << 1 << 1;
        // The same state 7 gives "Waiting Input" before the click and "Connecting" after it,
        // because the click clears what 3 set.
        QTest::newRow("disconnect forgets connected")
            << QList<int>{3, 7, clickDisconnect, 7} << "Connecting" << 1 << 1;
        QTest::newRow("0 changes nothing") << QList<int>{5, 0} << "Running flow" << 0 << 0;
        QTest::newRow("9 changes nothing") << QList<int>{3, 9} << "Connected" << 1 << 0;
    }

    void states()
    {
        QFETCH(QList<int>, steps);
        QFETCH(QString, line);

        StatusDialog dialog;
        QSignalSpy connectedSpy(&dialog, &StatusDialog::connected);
        QSignalSpy disconnectedSpy(&dialog, &StatusDialog::disconnected);
        // Nothing is checked between steps, so a wrong line in the middle of a row goes unnoticed,
        // while a surplus signal still shows in the totals.
        for (int step : steps) {
            if (step == clickDisconnect)
                click(dialog, "disconnectButton");
            else
                dialog.handleStatusChange(static_cast<StatusDialog::Status>(step));
        }
        QCOMPARE(stateLine(dialog), line);
        // QTEST compares with the current row's column of that name, which is why the counts are
        // not fetched above. The cast matches the column's int type.
        QTEST(int(connectedSpy.count()), "connectedSignals");
        QTEST(int(disconnectedSpy.count()), "disconnectedSignals");
    }

    void logLineFormat()
    {
        StatusDialog dialog;
        dialog.handleLog("10:15:02", "warn", "disk almost full");
        dialog.handleLog("10:15:03", "Info", "");
        // The level is put in upper case, and an empty message still leaves the space after the
        // level.
        QCOMPARE(logs(dialog)->toPlainText(),
                 QStringLiteral("10:15:02 WARN disk almost full\n10:15:03 INFO "));
    }

    void logKeepsNewestLines()
    {
        StatusDialog dialog;
        const int total = StatusDialog::maxLogLines + 1;
        for (int i = 1; i <= total; ++i)
            dialog.handleLog(QStringLiteral("t"), QStringLiteral("i"), QString::number(i));

        const QStringList lines = logs(dialog)->toPlainText().split('\n');
        QCOMPARE(lines.size(), StatusDialog::maxLogLines);
        QCOMPARE(logs(dialog)->document()->blockCount(), StatusDialog::maxLogLines);
        QCOMPARE(lines.first(), QStringLiteral("t I 2"));
        QCOMPARE(lines.last(), QStringLiteral("t I %1").arg(total));

        click(dialog, "clearButton");
        QVERIFY(logs(dialog)->toPlainText().isEmpty());
        // The first line after clearing must not be preceded by an empty one.
        dialog.handleLog("t", "i", "again");
        QCOMPARE(logs(dialog)->toPlainText(), QStringLiteral("t I again"));
    }

    void nameChangesAppend()
    {
        StatusDialog dialog;
        const QString initial = dialog.windowTitle();
        dialog.handleNameChange("first");
        dialog.handleNameChange("second");
        // Each name is added to the title as it stands, so earlier names remain in front.
        QCOMPARE(dialog.windowTitle(), initial + " Robot: first Robot: second");
    }

    void hideButtonHides()
    {
        StatusDialog dialog;
        dialog.show();
        // Without this check the last one would also pass for a window that never appeared.
        QVERIFY(dialog.isVisible());
        click(dialog, "hideButton");
        QVERIFY(!dialog.isVisible());
    }

    void logsButtonOpensLogFolder()
    {
        UrlCatcher catcher;
        StatusDialog dialog;
        click(dialog, "logsButton");
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(
                                   testenv::home() + QStringLiteral("/AppData/Local/Halvik/logs"))});
    }
};

HALVIK_TEST_MAIN(TestStatusDialog)
#include "tst_statusdialog.moc"
