/*
 * Builds a real Tray in each test and drives it through what a user can reach: menu entries,
 * clicks on the icon and on notifications, and the windows it opens. The helpers find those parts
 * from outside, through the tray's child objects and the application's top-level widgets. The
 * logon entry and the settings outlive a Tray, so init() clears the entry and the notifications
 * setting, and two trays built one after the other stand for a restart. Notifications are checked
 * by their log lines, which a message handler collects for the whole run.
 */
#include "app/globals.h"
#include "connect/connectdialog.h"
#include "platform/autostart.h"
#include "testenv.h"
#include "tray/tray.h"
#include "urlcatcher.h"
#include "widgets/looks.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <csignal>

// The helpers for the logon entry exist twice, for the Windows registry and for an autostart file,
// with the same names, so the tests themselves need no platform branches for it.
class TestTray : public QObject
{
    Q_OBJECT

#ifdef Q_OS_WIN
    // The start-at-logon value, named after this program.
    static QSettings runKey()
    {
        // QSettings cannot be copied; returning it like this relies on C++17 building the object
        // directly in the caller.
        return QSettings(
            QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
            QSettings::NativeFormat);
    }
    static bool entryExists()
    {
        return runKey().contains(QCoreApplication::applicationName());
    }
    static bool removeEntry()
    {
        // True whenever the entry is absent afterwards, even if there was none to begin with. The
        // file version below returns false in that case.
        runKey().remove(QCoreApplication::applicationName());
        return !entryExists();
    }
    static void writeForeignEntry()
    {
        runKey().setValue(QCoreApplication::applicationName(), QStringLiteral("\"C:\\elsewhere\\old.exe\""));
    }
#else
    static QString entryPath()
    {
        return testenv::home() + QStringLiteral("/.config/autostart/halvik-tray.desktop");
    }
    static bool entryExists()
    {
        return QFile::exists(entryPath());
    }
    static bool removeEntry()
    {
        // False when there is no file, so only a test that knows the entry exists may check the
        // result; init() ignores it.
        return QFile::remove(entryPath());
    }
    static void writeForeignEntry()
    {
        // A QVERIFY that fails here leaves only this helper, not the test that called it. It also
        // needs the function to return void.
        QVERIFY(QDir().mkpath(QFileInfo(entryPath()).absolutePath()));
        QFile file(entryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nExec=/somewhere/else\n");
    }
#endif

    static QSystemTrayIcon* icon(Tray& tray)
    {
        return tray.findChild<QSystemTrayIcon*>();
    }

    static QAction* action(Tray& tray, const QString& text)
    {
        // The search covers submenus too and compares the whole text, including the "&" of the
        // shortcut. Without a match the result is null, and most callers use it unchecked.
        for (QAction* a : tray.findChildren<QAction*>())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    static QPair<bool, bool> marks(Tray& tray)
    {
        // The first is Auto-Start, the second Do not Auto-Start. In a correct state exactly one of
        // them is true.
        return {action(tray, "&Auto-Start")->isChecked(), action(tray, "&Do not Auto-Start")->isChecked()};
    }

    static ConnectDialog* connectWindow()
    {
        // The list includes hidden windows, so a null result means the dialog is gone and not just
        // out of sight.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows)
            if (auto* dialog = qobject_cast<ConnectDialog*>(w))
                return dialog;
        return nullptr;
    }

    // Runs the event loop until something quits it; a loop nobody quits ends
    // with 99 after a generous while, so a broken Quit fails instead of hanging.
    static int runEventLoop()
    {
        QTimer guard;
        guard.setSingleShot(true);
        // The exit code becomes the result of exec(), which tells this case apart from a normal
        // quit with 0. The timer is local and stops when the function returns.
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(20000);
        return QCoreApplication::exec();
    }

    // The notifications the tray showed or held back, as its log tells them.
    static QStringList& notificationLog()
    {
        // Static because a message handler is a plain function and has no test object to store
        // things in.
        static QStringList log;
        return log;
    }
    static void collectNotifications(QtMsgType type, const QMessageLogContext& context,
                                     const QString& message)
    {
        // Only the notifications category is kept. Everything else goes on to the handler that was
        // there before, so other messages are still reported as usual.
        if (context.category && QByteArray(context.category) == "halvik.notifications")
            notificationLog() << message;
        else
            previousHandler()(type, context, message);
    }
    static QtMessageHandler& previousHandler()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    static QImage iconImage(const QIcon& icon)
    {
        // Icons are compared as pixels. Fixing the size and the format matters because images in
        // different formats do not compare equal.
        return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must be stored before the first foreign message arrives, since collectNotifications()
        // calls it.
        previousHandler() = qInstallMessageHandler(collectNotifications);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(previousHandler());
    }

    void init()
    {
        // Runs before every data row as well. Removing the notifications setting brings back the
        // default, which is on.
        removeEntry();
        notificationLog().clear();
        halvik::appSettings().remove(QStringLiteral("notifications"));
    }

    void menu()
    {
        Tray tray;
        QSystemTrayIcon* trayIcon = icon(tray);
        QVERIFY(trayIcon);
        QVERIFY(trayIcon->isVisible());
        QVERIFY(!trayIcon->icon().isNull());
        QVERIFY(!tray.windowIcon().isNull());
        QCOMPARE(trayIcon->toolTip(), QStringLiteral("Halvik"));
        QVERIFY(!tray.isVisible());

        QMenu* menu = trayIcon->contextMenu();
        QVERIFY(menu);
        const QList<QAction*> entries = menu->actions();
        // The separator counts as an entry, so the text entries after it start at index 2.
        QCOMPARE(entries.size(), 5);
        QCOMPARE(entries[0]->text(), QStringLiteral("Settings"));
        QVERIFY(entries[0]->menu());
        QVERIFY(entries[1]->isSeparator());
        QCOMPARE(entries[2]->text(), QStringLiteral("&Get Logs"));
        QCOMPARE(entries[3]->text(), QStringLiteral("&Open"));
        QCOMPARE(entries[4]->text(), QStringLiteral("&Quit"));

        const QList<QAction*> settings = entries[0]->menu()->actions();
        QCOMPARE(settings.size(), 4);
        QCOMPARE(settings[0]->text(), QStringLiteral("&Auto-Start"));
        QCOMPARE(settings[1]->text(), QStringLiteral("&Do not Auto-Start"));
        QCOMPARE(settings[2]->text(), QStringLiteral("&High Contrast"));
        QCOMPARE(settings[3]->text(), QStringLiteral("Notifications"));
        for (QAction* a : settings) {
            QVERIFY(a->isCheckable());
            QVERIFY(!a->actionGroup()); // each mark is set by the slots, not by a group
        }
    }

    static QAction* highContrastEntry(Tray& tray)
    {
        // Goes through the first entry of the icon's menu, Settings, and so also depends on the
        // order that menu() checks.
        for (QAction* entry : icon(tray)->contextMenu()->actions().at(0)->menu()->actions()) {
            if (entry->text() == QLatin1String("&High Contrast"))
                return entry;
        }
        return nullptr;
    }

    // Settings -> High Contrast turns the look on and off and is kept for
    // the next start.
    void highContrastIsKept()
    {
        // init() does not clear this setting, so the test removes it before and after itself.
        halvik::appSettings().remove(QStringLiteral("highContrast"));
        {
            Tray tray;
            QAction* entry = highContrastEntry(tray);
            QVERIFY(entry);
            QVERIFY(!entry->isChecked());
            QVERIFY(!halvik::widgets::highContrast());
            entry->trigger();
            QVERIFY(entry->isChecked());
            QVERIFY(halvik::widgets::highContrast());
            QCOMPARE(halvik::appSettings().value(QStringLiteral("highContrast")).toBool(), true);
        }
        // The look belongs to the whole program and stays on after the tray is gone. Turned off
        // here, it can only come back if the second tray reads the setting.
        halvik::widgets::setHighContrast(false);
        {
            Tray tray;
            QAction* entry = highContrastEntry(tray);
            QVERIFY(entry->isChecked());
            QVERIFY(halvik::widgets::highContrast());
            entry->trigger();
            QVERIFY(!halvik::widgets::highContrast());
            QCOMPARE(halvik::appSettings().value(QStringLiteral("highContrast")).toBool(), false);
        }
        halvik::appSettings().remove(QStringLiteral("highContrast"));
    }

    void marksFollowEntryAtStart_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("no entry") << false;
        QTest::newRow("entry") << true;
    }

    void marksFollowEntryAtStart()
    {
        QFETCH(bool, present);
        removeEntry();
        // Only the presence counts, not what the entry says.
        if (present)
            writeForeignEntry();
        Tray tray;
        QCOMPARE(tray.checkAutoStart(), present);
        // The second mark is always the opposite of the first: with an entry (true, false),
        // without one (false, true).
        QCOMPARE(marks(tray), qMakePair(present, !present));
    }

    void autoStartActions()
    {
        Tray tray;
        QAction* autoStart = action(tray, "&Auto-Start");
        QAction* noAutoStart = action(tray, "&Do not Auto-Start");

        autoStart->trigger();
        QVERIFY(entryExists());
        QCOMPARE(marks(tray), qMakePair(true, false));

        // Chosen again while checked: stays checked and writes the entry again.
        QVERIFY(removeEntry());
        // trigger() flips a checkable action, so a checked entry would lose its mark here if the
        // slot did not set both marks again.
        autoStart->trigger();
        QCOMPARE(marks(tray), qMakePair(true, false));
        QVERIFY(entryExists());
        QVERIFY(tray.checkAutoStart());

        noAutoStart->trigger();
        QVERIFY(!entryExists());
        QCOMPARE(marks(tray), qMakePair(false, true));
        noAutoStart->trigger(); // chosen again: still unchecked, nothing to remove
        QCOMPARE(marks(tray), qMakePair(false, true));
        QVERIFY(!tray.checkAutoStart());
    }

    void notificationsEntry()
    {
        QAction* entry = nullptr;
        {
            Tray tray;
            entry = action(tray, "Notifications");
            QVERIFY(entry->isChecked()); // on by default
            QVERIFY(entry->isEnabled());
            entry->trigger();
            QVERIFY(!entry->isChecked());
            // Both kinds of message, a robot's notice and a workspace's connection, must be held
            // back by the same setting.
            tray.notify(QStringLiteral("Robot r1 is offline; reconnecting"), QStringLiteral("ws-1"),
                        QStringLiteral("r1"));
            tray.connected(QStringLiteral("acme"));
        }
        QCOMPARE(halvik::appSettings().value(QStringLiteral("notifications")), QVariant(false));
        QCOMPARE(notificationLog(),
                 QStringList({QStringLiteral("not shown (turned off): \"Robot r1 is offline; "
                                             "reconnecting\""),
                              QStringLiteral("not shown (turned off): \"acme\"")}));

        // Kept for the next start, and turned on again the same way.
        Tray tray;
        // Looked up again because the first tray took its actions with it, and the old pointer
        // must not be used.
        entry = action(tray, "Notifications");
        QVERIFY(!entry->isChecked());
        entry->trigger();
        QVERIFY(entry->isChecked());
        QCOMPARE(halvik::appSettings().value(QStringLiteral("notifications")), QVariant(true));
        notificationLog().clear();
        tray.notify(QStringLiteral("Robot r1 is connected again"), QStringLiteral("ws-1"),
                    QStringLiteral("r1"));
        QCOMPARE(notificationLog(), QStringList{QStringLiteral("shown: \"Robot r1 is connected again\"")});
    }

    void clickingANotificationOpensTheWindow_data()
    {
        QTest::addColumn<QString>("workspace");
        QTest::addColumn<QString>("robot");
        QTest::newRow("a robot's log") << QStringLiteral("ws-1") << QStringLiteral("r1");
        QTest::newRow("a workspace's sign-in") << QStringLiteral("ws-1") << QString();
        QTest::newRow("nothing in particular") << QString() << QString();
    }

    void clickingANotificationOpensTheWindow()
    {
        QFETCH(QString, workspace);
        QFETCH(QString, robot);
        Tray tray;
        ConnectDialog* window = connectWindow();
        // The window shows itself when the tray starts, so it is hidden first; otherwise the check
        // after the click would prove nothing.
        window->hide();
        tray.notify(QStringLiteral("Something happened"), workspace, robot);
        QVERIFY(!window->isVisible()); // shown only on a click
        // The signal is emitted directly, so no real notification has to appear. Only the window's
        // visibility is checked, whatever target the notice had.
        Q_EMIT icon(tray)->messageClicked();
        QVERIFY(window->isVisible());
    }

    void robotSummary_data()
    {
        QTest::addColumn<int>("connected");
        QTest::addColumn<int>("reconnecting");
        QTest::addColumn<int>("stopped");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("badge"); // the icon's image, empty: the plain one
        // Amber stands for robots reconnecting, red for a stopped sign-in, and red wins when both
        // apply, as in the row with 2, 1 and 1. The tooltip leaves out parts that are zero, except
        // that "0 robots connected" is said when others are reconnecting.
        const QString amber = QStringLiteral(":/images/tray-reconnecting.png");
        const QString red = QStringLiteral(":/images/tray-signin-stopped.png");
        QTest::newRow("no robots") << 0 << 0 << 0 << "Halvik" << QString();
        QTest::newRow("one connected") << 1 << 0 << 0 << "Halvik: 1 robot connected" << QString();
        QTest::newRow("all connected") << 4 << 0 << 0 << "Halvik: 4 robots connected" << QString();
        QTest::newRow("one reconnecting")
            << 4 << 1 << 0 << "Halvik: 4 robots connected, 1 reconnecting" << amber;
        QTest::newRow("all reconnecting")
            << 0 << 3 << 0 << "Halvik: 0 robots connected, 3 reconnecting" << amber;
        QTest::newRow("a sign-in stopped")
            << 2 << 1 << 1 << "Halvik: 2 robots connected, 1 reconnecting, 1 workspace must sign in again"
            << red;
        QTest::newRow("sign-ins stopped, no robots")
            << 0 << 0 << 2 << "Halvik: 2 workspaces must sign in again" << red;
    }

    void robotSummary()
    {
        QFETCH(int, connected);
        QFETCH(int, reconnecting);
        QFETCH(int, stopped);
        QFETCH(QString, badge);
        Tray tray;
        QSystemTrayIcon* trayIcon = icon(tray);
        // Taken before any update, while the icon is still the plain one.
        const QImage plain = iconImage(trayIcon->icon());
        // From another state, so that every part has to change back as well.
        tray.updateRobotSummary(7, 2, 1);
        tray.updateRobotSummary(connected, reconnecting, stopped);
        // QTEST fetches the expected value from the named column itself, so there is no QFETCH for
        // it.
        QTEST(trayIcon->toolTip(), "toolTip");
        const QImage shown = iconImage(trayIcon->icon());
        if (badge.isEmpty()) {
            QCOMPARE(shown, plain);
        } else {
            // Without this a badge that looks the same as the plain icon would pass the comparison
            // below.
            QVERIFY(shown != plain);
            QCOMPARE(shown, iconImage(QIcon(badge)));
        }
        QVERIFY(!tray.windowIcon().isNull());
    }

    void showingTheConnectWindow_data()
    {
        // An int and not the enum, because -1 is no activation reason.
        QTest::addColumn<int>("reason"); // -1: the menu's Open
        QTest::addColumn<bool>("shows");
        QTest::newRow("click") << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
        QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << false;
        QTest::newRow("open") << -1 << true;
    }

    void showingTheConnectWindow()
    {
        QFETCH(int, reason);
        Tray tray;
        ConnectDialog* window = connectWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible()); // it shows itself at start
        // Hidden again, so that being visible at the end can only come from the act under test.
        window->hide();

        if (reason < 0)
            action(tray, "&Open")->trigger();
        else
            Q_EMIT icon(tray)->activated(QSystemTrayIcon::ActivationReason(reason));
        QTEST(window->isVisible(), "shows");
    }

    void windowsGoWithTheTray()
    {
        {
            // The end of this block destroys the tray, and with it the window must be deleted, not
            // just hidden.
            Tray tray;
            QVERIFY(connectWindow());
        }
        QVERIFY(!connectWindow());
    }

    void getLogsOpensLogFolder()
    {
        // Declared outside the block, so it is still there to be read after the tray has gone.
        UrlCatcher catcher;
        {
            Tray tray;
            action(tray, "&Get Logs")->trigger();
        }
        // The same folder below the test's home is expected on every platform.
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(
                                   testenv::home() + QStringLiteral("/AppData/Local/Halvik/logs"))});
    }

    void quitEndsEventLoop()
    {
        Tray tray;
        // Fires only once the loop is running. Triggered directly, the quit would come before
        // exec() and have no effect on it.
        QTimer::singleShot(0, action(tray, "&Quit"), &QAction::trigger);
        QCOMPARE(runEventLoop(), 0);
    }

    void terminationSignalQuits()
    {
#ifdef Q_OS_UNIX
        // Sent before the event loop runs, as during start-up: handled once it does.
        Tray tray;
        ::raise(SIGTERM);
        // The signal's default action would end the test program, so the handler has to be in
        // place before the raise. A result of 0 means the early signal was kept until the loop
        // ran; if it were lost, the guard would return 99.
        QCOMPARE(runEventLoop(), 0);
#else
        QSKIP("No termination signals here");
#endif
    }
};

HALVIK_TEST_MAIN(TestTray)
#include "tst_tray.moc"
