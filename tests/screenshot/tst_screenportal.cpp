/*
 * Runs ScreenPortal against a fake desktop portal on a D-Bus daemon of the test's own.
 * initTestCase() starts the daemon, and init() opens two connections to it for each test:
 * FakePortal is registered on one, ScreenPortal talks through the other. The capture tests first
 * set what the fake will answer, then call capture() and wait for the captured or failed signal.
 * The remaining tests call the static helpers for request paths, file addresses and the handling
 * of the picture file directly.
 */
#include "screenshot/screenportal.h"

#include "testenv.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// How the fake portal answers a Screenshot call.
enum class Answer
{
    ResponseThenReply, // the Response signal overtakes the method's reply
    ReplyThenResponse,
    OwnRequestPath, // an old portal that ignores the handle token
    // The call itself is still replied to; it is the Response signal that never follows.
    Never,
};

} // namespace

// QFETCH and addColumn keep values in a QVariant, which needs the enum declared as a metatype. The
// macro specialises a Qt template, so it must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Answer)

// The portal's Screenshot interface, answering from a table instead of the
// screen: enough to drive ScreenPortal through every path of its protocol.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    Answer answer = Answer::ReplyThenResponse;
    // Sent as the first argument of the Response signal: 0 comes with a result, 1 is reported as
    // refused by the user and 2 as a failure.
    uint response = 0;
    QVariantMap results;
    QVariantMap lastOptions;

public Q_SLOTS:
    // The slot is exported over D-Bus under its own name, so it must be called exactly this. The
    // reply is sent by hand, which allows it to be placed before or after the Response signal.
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options)
    {
        lastOptions = options;
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        // The path is computed from the caller's bus name and token by the function under test
        // itself, so it matches the client's prediction by construction. The fixed strings in
        // requestPath_data() are what pins the format.
        QString path = ScreenPortal::requestPath(message().service(), token);
        if (answer == Answer::OwnRequestPath)
            path = QStringLiteral("/org/freedesktop/portal/desktop/request/legacy/1");
        // Without this Qt would send the return value as reply when the slot ends, too late for
        // the orders in which the reply goes first.
        setDelayedReply(true);
        const QDBusMessage reply = message().createReply(QVariant::fromValue(QDBusObjectPath(path)));
        // Both messages leave on one connection, and D-Bus keeps their order, so the client really
        // sees the signal before the reply.
        if (answer == Answer::ResponseThenReply) {
            sendResponse(connection(), path);
            connection().send(reply);
        } else if (answer == Answer::OwnRequestPath) {
            // Such a portal can only be followed once its reply is in, and
            // it answers later, when the user has acted.
            connection().send(reply);
            // connection() is valid only during the call, so the lambda keeps copies of the
            // connection and the path. With this as context, the timer is void once the fake is
            // deleted.
            QTimer::singleShot(200, this, [this, bus = connection(), path] { sendResponse(bus, path); });
        } else {
            connection().send(reply);
            if (answer != Answer::Never)
                sendResponse(connection(), path);
        }
        // Ignored, since the reply is a delayed one.
        return QDBusObjectPath();
    }

private:
    void sendResponse(QDBusConnection bus, const QString& path)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        bus.send(signal);
    }
};

class TestScreenPortal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void requestPath_data();
    void requestPath();
    void localFile_data();
    void localFile();
    void liesIn_data();
    void liesIn();
    void interpretKeepsOrRemovesThePicture();

    void capture_data();
    void capture();
    void captureFailures_data();
    void captureFailures();
    void noPortalOnTheBus();

private:
    QString writePicture(const QString& dir);

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    // QDBusConnection has no default constructor. These two are unconnected placeholders until
    // init() assigns the real connections.
    QDBusConnection m_portalBus{QString()};
    QDBusConnection m_clientBus{QString()};
    FakePortal* m_fake = nullptr;
    // Goes into the connection names. connectToBus() hands back an existing connection for a name
    // already in use, so each test needs new ones.
    int m_connections = 0;
};

void TestScreenPortal::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A private bus with no service files: nothing is ever activated on it,
    // so only what the test registers answers.
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                       "</policy></busconfig>\n")
            .arg(m_dir.path())
            .toUtf8());
    // Closing writes the buffered text to disk; the daemon, started next, would otherwise find an
    // empty or partial file.
    config.close();
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
    // --nofork keeps the daemon as the direct child, so that terminate() reaches it. The address
    // is printed to descriptor 1, standard output, where it is read below.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    QVERIFY2(m_daemon.waitForStarted(), "dbus-daemon is missing");
    // The address appears once the daemon is listening. Waiting for a complete line avoids reading
    // half of it.
    QTRY_VERIFY(m_daemon.canReadLine());
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
}

// Waiting for the exit matters: the daemon's socket lies in m_dir, which is removed when the test
// object is destroyed.
void TestScreenPortal::cleanupTestCase()
{
    m_daemon.terminate();
    m_daemon.waitForFinished();
}

void TestScreenPortal::init()
{
    // Fresh connections per test, so no subscription outlives its case.
    const QString n = QString::number(++m_connections);
    m_portalBus = QDBusConnection::connectToBus(m_address, QStringLiteral("portal") + n);
    m_clientBus = QDBusConnection::connectToBus(m_address, QStringLiteral("client") + n);
    QVERIFY(m_portalBus.isConnected());
    QVERIFY(m_clientBus.isConnected());
    m_fake = new FakePortal;
    // The object is registered before the service name, so a caller that can find the service also
    // finds the object.
    QVERIFY(m_portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), m_fake,
                                       QDBusConnection::ExportAllSlots));
    QVERIFY(m_portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
}

// The fake is taken off the bus before it is deleted, so no call can reach a dead object. Giving
// up the name again after noPortalOnTheBus() has done so has no effect.
void TestScreenPortal::cleanup()
{
    m_portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    m_portalBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    delete m_fake;
    m_fake = nullptr;
    QDBusConnection::disconnectFromBus(m_portalBus.name());
    QDBusConnection::disconnectFromBus(m_clientBus.name());
}

// Each pixel's colour encodes its position, which lets capture() check content as well as size.
// The largest values, 63 * 4 = 252 and 47 * 5 = 235, still fit a colour channel.
QString TestScreenPortal::writePicture(const QString& dir)
{
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, 7));
    const QString path = dir + QStringLiteral("/capture.png");
    image.save(path);
    return path;
}

// The leading colon of the bus name is dropped and each dot becomes an underscore: ":1.42" gives
// "1_42".
void TestScreenPortal::requestPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("unique name") << ":1.42"
                                 << "/org/freedesktop/portal/desktop/request/1_42/tok";
    QTest::newRow("several dots") << ":1.2.3"
                                  << "/org/freedesktop/portal/desktop/request/1_2_3/tok";
}

void TestScreenPortal::requestPath()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(ScreenPortal::requestPath(name, QStringLiteral("tok")), path);
}

// Percent escapes are decoded, and anything but a file address gives an empty path. A bare path
// has no scheme and is turned down too.
void TestScreenPortal::localFile_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "file:///tmp/out.png"
                           << "/tmp/out.png";
    QTest::newRow("escaped") << "file:///home/u/Pictures/Screenshot%20from%20now.png"
                             << "/home/u/Pictures/Screenshot from now.png";
    QTest::newRow("other scheme") << "https://example.com/out.png" << QString();
    QTest::newRow("bare path") << "/tmp/out.png" << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestScreenPortal::localFile()
{
    QFETCH(QString, uri);
    QFETCH(QString, path);
    QCOMPARE(ScreenPortal::localFile(uri), path);
}

// Paths are relative to a folder that liesIn() creates, in which "tmp" and "cache" are the
// throwaway ones. A plain comparison of prefixes would wrongly accept the last three rows.
void TestScreenPortal::liesIn_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");
    QTest::newRow("in a throwaway folder") << "tmp/out.png" << true;
    QTest::newRow("deeper down") << "cache/portal/x/out.png" << true;
    QTest::newRow("pictures") << "Pictures/out.png" << false;
    QTest::newRow("climbing out") << "tmp/../Pictures/out.png" << false;
    QTest::newRow("same prefix, other folder") << "tmp-other/out.png" << false;
    QTest::newRow("link to pictures") << "tmp/link/out.png" << false;
}

void TestScreenPortal::liesIn()
{
    QFETCH(QString, path);
    QFETCH(bool, inside);
    QTemporaryDir root;
    QDir dir(root.path());
    for (const char* sub : {"tmp", "cache/portal/x", "Pictures", "tmp-other"})
        QVERIFY(dir.mkpath(QString::fromLatin1(sub)));
    // Through this link "tmp/link/out.png" names the file in Pictures, so the link has to be
    // resolved before the folders are compared.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("Pictures")), dir.filePath(QStringLiteral("tmp/link"))));
    // The file must exist for the link row to lead to something real. The temporary QFile closes
    // it again at the end of the statement.
    QFile(dir.filePath(QStringLiteral("Pictures/out.png"))).open(QIODevice::WriteOnly);
    const QStringList dirs{dir.filePath(QStringLiteral("tmp")), dir.filePath(QStringLiteral("cache"))};
    QCOMPARE(ScreenPortal::liesIn(dir.filePath(path), dirs), inside);
}

void TestScreenPortal::interpretKeepsOrRemovesThePicture()
{
    QTemporaryDir root;
    QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("tmp")) && dir.mkpath(QStringLiteral("Pictures")));
    const QStringList throwaway{dir.filePath(QStringLiteral("tmp"))};

    const QString temporary = writePicture(dir.filePath(QStringLiteral("tmp")));
    auto outcome =
        ScreenPortal::interpret(0, {{"uri", QUrl::fromLocalFile(temporary).toString()}}, throwaway);
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    QCOMPARE(outcome.image.size(), QSize(64, 48));
    // The image is fully loaded into memory before its file goes, which is why its size can still
    // be compared.
    QVERIFY2(!QFile::exists(temporary), "a picture in a temporary folder was left behind");

    const QString kept = writePicture(dir.filePath(QStringLiteral("Pictures")));
    outcome = ScreenPortal::interpret(0, {{"uri", QUrl::fromLocalFile(kept).toString()}}, throwaway);
    QCOMPARE(outcome.image.size(), QSize(64, 48));
    QVERIFY2(QFile::exists(kept), "a picture in the user's own folder was removed");

    // Not a picture: an error, and the throwaway file still goes.
    const QString junk = dir.filePath(QStringLiteral("tmp/junk.png"));
    QFile file(junk);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    outcome = ScreenPortal::interpret(0, {{"uri", QUrl::fromLocalFile(junk).toString()}}, throwaway);
    QVERIFY(outcome.image.isNull());
    QVERIFY(outcome.error.contains(QLatin1String("could not be read")));
    QVERIFY(!QFile::exists(junk));
}

void TestScreenPortal::capture_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::newRow("response before the reply") << Answer::ResponseThenReply;
    QTest::newRow("response after the reply") << Answer::ReplyThenResponse;
    QTest::newRow("request path of the portal's own") << Answer::OwnRequestPath;
}

// The three orders must look the same from outside: one captured signal, no failure, and the file
// gone. The spies are set up before capture() so that no signal is missed.
void TestScreenPortal::capture()
{
    QFETCH(Answer, answer);
    // The system's temporary folder counts as throwaway for ScreenPortal, which is what the check
    // for the removed file relies on.
    const QString picture = writePicture(QDir::tempPath());
    m_fake->answer = answer;
    m_fake->results = {{QStringLiteral("uri"), QUrl::fromLocalFile(picture).toString()}};

    ScreenPortal portal(m_clientBus);
    QSignalSpy captured(&portal, &ScreenPortal::captured);
    QSignalSpy failed(&portal, &ScreenPortal::failed);
    portal.capture();
    // Waiting for either signal ends the wait at once on a failure too, and the next line can then
    // show its reason.
    QTRY_COMPARE(captured.count() + failed.count(), 1);
    // first() must not be called on an empty list, and the message may be evaluated even when the
    // check passes, hence the condition inside it.
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
    const QImage image = captured.first().first().value<QImage>();
    QCOMPARE(image.size(), QSize(64, 48));
    // At x = 10, y = 20 writePicture() stored 10 * 4 = 40 and 20 * 5 = 100.
    QCOMPARE(image.pixel(10, 20), qRgb(40, 100, 7));
    QVERIFY2(!QFile::exists(picture), "the portal's temporary picture was left behind");
    // Asked without a dialog, with a token for the predicted request path.
    QCOMPARE(m_fake->lastOptions.value(QStringLiteral("interactive")).toBool(), false);
    QVERIFY(!m_fake->lastOptions.value(QStringLiteral("handle_token")).toString().isEmpty());
}

void TestScreenPortal::captureFailures_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<uint>("response");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused by the user") << Answer::ReplyThenResponse << 1u << QString() << "refused";
    QTest::newRow("failed in the portal") << Answer::ReplyThenResponse << 2u << QString() << "could not take";
    QTest::newRow("not a local file") << Answer::ReplyThenResponse << 0u << "https://example.com/a.png"
                                      << "no local file";
    // The reason quotes the 300 ms set in captureFailures() as seconds, so the two must be changed
    // together.
    QTest::newRow("no answer") << Answer::Never << 0u << QString() << "did not answer within 0.3 seconds";
}

void TestScreenPortal::captureFailures()
{
    QFETCH(Answer, answer);
    QFETCH(uint, response);
    QFETCH(QString, uri);
    QFETCH(QString, reason);
    m_fake->answer = answer;
    m_fake->response = response;
    m_fake->results = {{QStringLiteral("uri"), uri}};

    ScreenPortal portal(m_clientBus);
    portal.setTimeout(300);
    QSignalSpy captured(&portal, &ScreenPortal::captured);
    QSignalSpy failed(&portal, &ScreenPortal::failed);
    portal.capture();
    QTRY_COMPARE(failed.count(), 1);
    QVERIFY2(failed.first().first().toString().contains(reason),
             qPrintable(failed.first().first().toString()));
    // A late answer changes nothing: one outcome per capture.
    QTest::qWait(400);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(captured.count(), 0);
}

void TestScreenPortal::noPortalOnTheBus()
{
    // init() has just registered the name; giving it up leaves a working bus on which nobody owns
    // the service.
    m_portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    ScreenPortal portal(m_clientBus);
    // Told by the bus itself, long before any timeout could end the wait.
    portal.setTimeout(10 * 60 * 1000);
    QSignalSpy failed(&portal, &ScreenPortal::failed);
    portal.capture();
    // QTRY_COMPARE gives up after 5 seconds by default, far short of the ten minutes set above, so
    // a failure that came from the timeout could not pass.
    QTRY_COMPARE(failed.count(), 1);
    QVERIFY(failed.first().first().toString().contains(QLatin1String("no screenshot portal")));
}

HALVIK_TEST_MAIN(TestScreenPortal)
#include "tst_screenportal.moc"
