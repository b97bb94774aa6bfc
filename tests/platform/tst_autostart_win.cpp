// Start at logon on Windows: the per-user Run value, written and removed the
// way the tray menu does it.
#include "platform/autostart.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

class TestAutoStartWin : public QObject
{
    Q_OBJECT

    static QSettings runKey()
    {
        return QSettings(
            QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
            QSettings::NativeFormat);
    }
    static QString name() { return QCoreApplication::applicationName(); }

private Q_SLOTS:
    void init() { runKey().remove(name()); }
    void cleanup() { runKey().remove(name()); }

    void registersQuotedPathWithAutoStart()
    {
        QVERIFY(!platform::autoStartRegistered());
        platform::registerAutoStart();
        QVERIFY(platform::autoStartRegistered());
        const QString expected = QLatin1Char('"') +
                                 QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) +
                                 QStringLiteral("\" --auto-start");
        QCOMPARE(runKey().value(name()).toString(), expected);
        QVERIFY(!expected.contains(QLatin1Char('/')));

        platform::unregisterAutoStart();
        QVERIFY(!platform::autoStartRegistered());
        QVERIFY(!runKey().contains(name()));
        platform::unregisterAutoStart(); // nothing to remove: no harm
        QVERIFY(!platform::autoStartRegistered());
    }

    void valueOfAMovedProgramCountsAndIsRemoved()
    {
        // Left by an install that was moved or uninstalled since: it still
        // starts something at logon, so the menu shows it, and "Do not
        // Auto-Start" takes it away.
        runKey().setValue(name(),
                          QStringLiteral("\"C:\\Program Files\\Gone\\halvik-tray.exe\" --auto-start"));
        QVERIFY(platform::autoStartRegistered());
        platform::unregisterAutoStart();
        QVERIFY(!platform::autoStartRegistered());
    }
};

HALVIK_TEST_GUILESS_MAIN(TestAutoStartWin)
#include "tst_autostart_win.moc"
