#include "app/globals.h"
#include "platform/autostart.h"
#include "testenv.h"
#include "tray/tray.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The tray under an administrator's policy that turns start at logon off and
// presets the domain: a process of its own, since the policy is read once.
// The policy folder is made before anything reads it.
namespace {

QString policyFolder()
{
    static QTemporaryDir folder;
    return folder.path();
}

void writePolicy()
{
    QDir().mkpath(policyFolder() + QStringLiteral("/halvik"));
    QFile file(policyFolder() + QStringLiteral("/halvik/tray.conf"));
    if (file.open(QIODevice::WriteOnly))
        file.write("AutoStart=off\nNotifications=off\nServiceDomain=corp.example\n");
    qputenv("XDG_CONFIG_DIRS", policyFolder().toLocal8Bit());
}

} // namespace

class TestTrayPolicy : public QObject
{
    Q_OBJECT

    static QAction* action(Tray& tray, const QString& text)
    {
        for (QAction* a : tray.findChildren<QAction*>())
            if (a->text() == text)
                return a;
        return nullptr;
    }

private Q_SLOTS:
    void autoStartFollowsThePolicy()
    {
        // The user had chosen to start at logon.
        platform::registerAutoStart();
        QVERIFY(platform::autoStartRegistered());

        Tray tray;
        QAction* autoStart = action(tray, "&Auto-Start");
        QAction* noAutoStart = action(tray, "&Do not Auto-Start");
        QVERIFY(!platform::autoStartRegistered());
        QVERIFY(!autoStart->isChecked());
        QVERIFY(noAutoStart->isChecked());
        QVERIFY(!autoStart->isEnabled());
        QVERIFY(!noAutoStart->isEnabled());

        // Disabled: choosing it does nothing.
        autoStart->trigger();
        QVERIFY(!platform::autoStartRegistered());
        QVERIFY(!autoStart->isChecked());
    }

    void notificationsFollowThePolicy()
    {
        // The user had turned them on; the policy turns them off for good.
        halvik::appSettings().setValue(QStringLiteral("notifications"), true);
        Tray tray;
        QAction* notifications = action(tray, "Notifications");
        QVERIFY(notifications);
        QVERIFY(!notifications->isChecked());
        QVERIFY(!notifications->isEnabled());
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("not shown"));
        tray.notify(QStringLiteral("Robot R is offline; reconnecting"), QString(), QString());
    }

    void domainFromThePolicy() { QCOMPARE(halvik::serviceDomain(), QStringLiteral("corp.example")); }
};

int main(int argc, char** argv)
{
    testenv::isolateHome();
    writePolicy();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestTrayPolicy tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_traypolicy.moc"
