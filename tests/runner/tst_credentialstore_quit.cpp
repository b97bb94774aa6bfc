// Quitting while the credentials file is being saved: every change asked for
// is in the file once the program ends, however long its save takes, and a
// wait of more than a second is shown in the window.
#include "testenv.h"

#include "app/paths.h"
#include "connect/connectdialog.h"
#include "runner/credentialstore.h"
#include "runner/credentialwriter.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <memory>
#include <thread>

// The window's one entry point this test needs.
struct ConnectDialogProbe
{
    static void waitForCredentialSaves(CredentialWriter* writer, QWidget* window)
    {
        ConnectDialog::waitForCredentialSaves(writer, window);
    }
};

namespace {

const QByteArray twoWorkspaces = "credentials:\n"
                                 "  acme.halvik.app:\n"
                                 "    identity: demo@acme.example\n"
                                 "    password: cm9ib3RzLWF0LXdvcms=\n"
                                 "    robots: [rb-1001, rb-1002]\n"
                                 "  globex.halvik.app: {identity: ops@globex.example, password: cHc=}\n";

// Another copy of the tray that holds the file's lock for a while: what makes
// a save slow here, as a large file does in use.
class HeldLock
{
public:
    explicit HeldLock(int msecs) : m_lock(halvik::paths::credentialsYaml() + QStringLiteral(".lock"))
    {
        m_lock.lock();
        m_release = std::thread([this, msecs] {
            QThread::msleep(static_cast<unsigned long>(msecs));
            m_lock.unlock();
        });
    }
    ~HeldLock() { m_release.join(); }

private:
    QLockFile m_lock;
    std::thread m_release;
};

// Two changes, the second asked for while the first waits for the lock: so
// that they are two saves one after the other.
void askForTwoChanges(CredentialWriter& writer)
{
    writer.forgetRobot(QStringLiteral("acme.halvik.app"), QStringLiteral("rb-1001"));
    QThread::msleep(200);
    writer.removeWorkspace(QStringLiteral("globex.halvik.app"));
}

// The notice of a wait, where one is shown.
QLabel* savingNotice()
{
    const QList<QWidget*> all = QApplication::allWidgets();
    for (QWidget* widget : all) {
        if (widget->objectName() == QLatin1String("saving_notice") && widget->isVisible())
            return qobject_cast<QLabel*>(widget);
    }
    return nullptr;
}

void verifyBothChangesSaved()
{
    const QList<CredentialEntry> entries = CredentialStore::readWorkspaces();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).workspace, QStringLiteral("acme.halvik.app"));
    QCOMPARE(entries.at(0).robots, QStringList{QStringLiteral("rb-1002")});
}

} // namespace

class TestCredentialQuit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void writerEndsAfterItsSaves();
    void quitWaitsAndSaysSo_data();
    void quitWaitsAndSaysSo();
    void quickSaveShowsNothing();
};

void TestCredentialQuit::init()
{
    QDir(halvik::paths::dataDir()).removeRecursively();
    QVERIFY(QDir().mkpath(halvik::paths::dataDir()));
    QFile file(halvik::paths::credentialsYaml());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(twoWorkspaces);
}

// The writer ends (as it does when the program ends) only after the saves
// asked of it, even ones that take longer than any fixed wait would allow.
void TestCredentialQuit::writerEndsAfterItsSaves()
{
    HeldLock held(3500);
    auto writer = std::make_unique<CredentialWriter>();
    askForTwoChanges(*writer);
    writer.reset();
    verifyBothChangesSaved();
}

void TestCredentialQuit::quitWaitsAndSaysSo_data()
{
    QTest::addColumn<bool>("windowShown");
    QTest::newRow("window shown") << true;
    QTest::newRow("window hidden in the tray") << false;
}

// Quit waits for the writer; after a second it says so, over the window when
// it is shown, in a small window of its own when not, and the window takes
// no input meanwhile.
void TestCredentialQuit::quitWaitsAndSaysSo()
{
    QFETCH(bool, windowShown);
    QWidget window;
    window.resize(800, 600);
    if (windowShown) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    HeldLock held(2500);
    CredentialWriter writer;
    askForTwoChanges(writer);

    // What is on the screen half way through the wait.
    bool shown = false;
    bool overTheWindow = false;
    QString name;
    bool windowEnabled = true;
    QTimer::singleShot(1500, &window, [&] {
        if (QLabel* notice = savingNotice()) {
            shown = true;
            overTheWindow = notice->parentWidget() == &window;
            name = notice->accessibleName();
        }
        windowEnabled = window.isEnabled();
    });
    ConnectDialogProbe::waitForCredentialSaves(&writer, &window);

    QVERIFY(writer.isIdle());
    verifyBothChangesSaved();
    QVERIFY(shown);
    QCOMPARE(overTheWindow, windowShown);
    QCOMPARE(name, QStringLiteral("Saving your changes before quitting…"));
    QVERIFY(!windowEnabled);
    QVERIFY(window.isEnabled());
    QVERIFY(!savingNotice());
}

// A save that is quick shows nothing.
void TestCredentialQuit::quickSaveShowsNothing()
{
    QWidget window;
    window.show();
    CredentialWriter writer;
    writer.removeWorkspace(QStringLiteral("globex.halvik.app"));
    ConnectDialogProbe::waitForCredentialSaves(&writer, &window);
    QCOMPARE(CredentialStore::readWorkspaces().size(), 1);
    QVERIFY(!savingNotice());
}

HALVIK_TEST_MAIN(TestCredentialQuit)
#include "tst_credentialstore_quit.moc"
