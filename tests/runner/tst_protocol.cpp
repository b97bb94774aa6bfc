// The output loop of ProcHandler, driven through plain devices: what each
// output line makes the handler emit and write back.
#include "feeddevice.h"
#include "testenv.h"

#include "runner/outputline.h"
#include "runner/outputreader.h"
#include "runner/prochandler.h"

#include <QBuffer>
#include <QDir>
#include <QPointer>
#include <QTimer>

namespace {

// Records every signal and prompt of a handler as one text per event.
class Recorder : public QObject
{
public:
    // The recorder is the context object of each connection, so Qt drops them when either side
    // dies and a test may delete the handler and still read the trace. Both objects live in the
    // test's thread, which makes the connections direct: texts are appended in the order the
    // handler emits.
    explicit Recorder(ProcHandler* handler)
    {
        connect(handler, &ProcHandler::receivedLog, this, [this](QString time, QString level, QString msg) {
            trace << QStringLiteral("log|%1|%2|%3").arg(time, level, msg);
        });
        connect(handler, &ProcHandler::loggedIn, this,
                [this](QString ws) { trace << QStringLiteral("loggedIn|") + ws; });
        // The receiver owns the listed robots. Their ids and names must be copied into the text
        // before qDeleteAll, as the pointers dangle afterwards. An empty list leaves nothing after
        // the bar: "listed|".
        connect(handler, &ProcHandler::robotsListed, this, [this](QList<RobotInfo*> robots) {
            QStringList items;
            for (RobotInfo* robot : robots)
                items << robot->id + QLatin1Char(':') + robot->name;
            qDeleteAll(robots);
            trace << QStringLiteral("listed|") + items.join(QLatin1Char(','));
        });
        // As with the list, the receiver owns the robot and frees it once its text is built.
        connect(handler, &ProcHandler::robotSelected, this, [this](RobotInfo* robot) {
            trace << QStringLiteral("selected|%1:%2").arg(robot->id, robot->name);
            delete robot;
        });
        // The pointer can be null here, so it is tested and not dereferenced; the "connected" row
        // expects the null form.
        connect(handler, &ProcHandler::robotConnected, this, [this](RobotInfo* robot) {
            trace << (robot ? QStringLiteral("connected|robot") : QStringLiteral("connected|null"));
        });
        connect(handler, &ProcHandler::authFailed, this, [this] { trace << QStringLiteral("authFailed"); });
        connect(handler, &ProcHandler::alreadyConnected, this,
                [this] { trace << QStringLiteral("already"); });
    }

    // The prompt callbacks in the tests append here too, so signals and prompts share one sequence
    // and a comparison checks how they interleave.
    QStringList trace;
};

} // namespace

// The runner's streams are in the local 8-bit encoding: UTF-8 on Linux, the
// ANSI code page on Windows. Rows written in UTF-8 bytes hold only where the
// two agree.
static bool rowNeedsUtf8Locale()
{
    static const QStringList rows = {QStringLiteral("non-ASCII text"),
                                     QStringLiteral("malformed UTF-8 becomes U+FFFD"),
                                     QStringLiteral("malformed byte after a backslash"),
                                     QStringLiteral("Password answered"),
                                     QStringLiteral("cut inside a UTF-8 sequence"),
                                     QStringLiteral("UTF-8 text")};
    const bool utf8 = QString::fromLocal8Bit("\xc3\xbc") == QString(QChar(0xfc));
    return !utf8 && rows.contains(QString::fromLatin1(QTest::currentDataTag()));
}
#define SKIP_UNLESS_UTF8_LOCALE()                                                                            \
    if (rowNeedsUtf8Locale())                                                                                \
    QSKIP("written in UTF-8; the local 8-bit encoding here is another")

class TestProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lines_data();
    void lines();
    void splitOutput_data();
    void splitOutput();
    void nestedRunReadsEachLineOnce();
    void handlerDeletedWhilePromptOpen();
    void devicesDeletedWhilePromptOpen();
    void unansweredPrompts_data();
    void unansweredPrompts();
    void closingPromptsClosesTheOpenOne();
    void scanAgreesWithFullParse_data();
    void scanAgreesWithFullParse();
    void queueBoundsOnlyLogLines_data();
    void queueBoundsOnlyLogLines();
    void standardErrorBounded_data();
    void standardErrorBounded();
};

void TestProtocol::lines_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("robotId");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QVariant>("promptAnswer"); // invalid: the user cancels
    QTest::addColumn<QStringList>("trace");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("unread"); // complete lines left on the device when the loop ended

    const QString none;
    const QVariant cancel;
    const QString home = QDir::home().dirName();
    const QByteArray next = R"({"status":"started","msg":"next"})"
                            "\n";
    const QString nextLog = QStringLiteral("log|||next");

    QTest::newRow("log line") << QByteArray(R"({"time":"t1","level":"info","status":"running","msg":"hi"})"
                                            "\n")
                              << none << none << cancel << QStringList{"log|t1|info|hi"} << QByteArray()
                              << QByteArray();
    QTest::newRow("CR LF") << QByteArray(R"({"status":"started","level":"info","msg":"hi"})"
                                         "\r\n")
                           << none << none << cancel << QStringList{"log||info|hi"} << QByteArray()
                           << QByteArray();
    QTest::newRow("not JSON, empty line, {} skipped")
        << QByteArray("hello\n\n{}\n  {  }  \n" + next) << none << none << cancel << QStringList{nextLog}
        << QByteArray() << QByteArray();
    QTest::newRow("array is not an object") << QByteArray("[1,2]\n" + next) << none << none << cancel
                                            << QStringList{nextLog} << QByteArray() << QByteArray();
    QTest::newRow("missing and non-string members read empty")
        << QByteArray(R"({"status":"started","level":5,"msg":null,"time":["x"],"extra":1})"
                      "\n")
        << none << none << cancel << QStringList{"log|||"} << QByteArray() << QByteArray();
    QTest::newRow("unknown, empty and differently cased status are logged")
        << QByteArray(R"({"status":"whatever","msg":"a"})"
                      "\n"
                      R"({"msg":"b"})"
                      "\n"
                      R"({"status":"Connected","msg":"c"})"
                      "\n")
        << none << none << cancel << QStringList{"log|||a", "log|||b", "log|||c"} << QByteArray()
        << QByteArray();
    QTest::newRow("non-ASCII text")
        << QByteArray("{\"status\":\"x\",\"msg\":\"Gr\xc3\xbc\xc3\x9f\xc3\xa9 \xe2\x82\xac\"}\n") << none
        << none << cancel << QStringList{QString::fromUtf8("log|||Grüßé €")} << QByteArray() << QByteArray();
    QTest::newRow("malformed UTF-8 becomes U+FFFD")
        << QByteArray("{\"status\":\"x\",\"msg\":\"a\xff"
                      "b\"}\n")
        << none << none << cancel << QStringList{QStringLiteral("log|||a\uFFFDb")} << QByteArray()
        << QByteArray();
    // Decoded, the byte after the backslash is U+FFFD: no escape, no JSON.
    QTest::newRow("malformed byte after a backslash")
        << QByteArray("{\"msg\":\"a\\\xfc"
                      "b\"}\n") +
               next
        << none << none << cancel << QStringList{nextLog} << QByteArray() << QByteArray();
    QTest::newRow("logged_in is not logged")
        << QByteArray(R"({"status":"logged_in","workspace":"acme","msg":"Signed in"})"
                      "\n")
        << none << none << cancel << QStringList{"loggedIn|acme"} << QByteArray() << QByteArray();
    QTest::newRow("connected") << QByteArray(R"({"status":"connected","level":"info","msg":"up"})"
                                             "\n")
                               << none << none << cancel << QStringList{"log||info|up", "connected|null"}
                               << QByteArray() << QByteArray();
    QTest::newRow("connecting at error ends the pass")
        << QByteArray(R"({"status":"connecting","level":"error","msg":"refused"})"
                      "\n" +
                      next)
        << none << none << cancel << QStringList{"log||error|refused", "authFailed"} << QByteArray() << next;
    QTest::newRow("connecting at ERROR is only logged")
        << QByteArray(R"({"status":"connecting","level":"ERROR","msg":"refused"})"
                      "\n" +
                      next)
        << none << none << cancel << QStringList{"log||ERROR|refused", nextLog} << QByteArray()
        << QByteArray();
    QTest::newRow("already_connected")
        << QByteArray(R"({"status":"already_connected","level":"error"})"
                      "\n")
        << none << none << cancel << QStringList{"log||error|", "already"} << QByteArray() << QByteArray();
    QTest::newRow("Password answered") << QByteArray(R"({"status":"waiting_input","msg":"Password"})"
                                                     "\n" +
                                                     next)
                                       << none << QStringLiteral("s3cret €") << cancel << QStringList{nextLog}
                                       << QByteArray("s3cret \xe2\x82\xac\n") << QByteArray();
    QTest::newRow("Password with nothing stored writes nothing")
        << QByteArray(R"({"status":"waiting_input","msg":"Password"})"
                      "\n")
        << none << none << cancel << QStringList() << QByteArray() << QByteArray();
    QTest::newRow("an answer with a line break is not sent")
        << QByteArray(R"({"status":"waiting_input","msg":"Password"})"
                      "\n")
        << none << QStringLiteral("abc\nrb-1") << cancel << QStringList() << QByteArray() << QByteArray();
    QTest::newRow("other prompt answered")
        << QByteArray(R"({"status":"waiting_input","msg":"Windows user"})"
                      "\n")
        << none << QStringLiteral("pw") << QVariant(QStringLiteral("me"))
        << QStringList{"prompt|Windows user|" + home} << QByteArray("me\n") << QByteArray();
    QTest::newRow("other prompt cancelled")
        << QByteArray(R"({"status":"waiting_input","msg":"Token"})"
                      "\n" +
                      next)
        << none << QStringLiteral("pw") << cancel << QStringList{"prompt|Token|" + home, nextLog}
        << QByteArray() << QByteArray();
    QTest::newRow("other prompt, empty answer")
        << QByteArray(R"({"status":"waiting_input","msg":"Token"})"
                      "\n")
        << none << none << QVariant(QString()) << QStringList{"prompt|Token|" + home} << QByteArray()
        << QByteArray();

    const QByteArray three =
        R"({"status":"waiting_selection","items":[{"id":"a","name":"A"},{"id":"b","name":"B"},{"id":"c","name":"C"}]})"
        "\n";
    QTest::newRow("robots listed") << three + next << none << none << cancel
                                   << QStringList{"listed|a:A,b:B,c:C", nextLog} << QByteArray()
                                   << QByteArray();
    QTest::newRow("empty items") << QByteArray(R"({"status":"waiting_selection","items":[]})"
                                               "\n")
                                 << none << none << cancel << QStringList{"listed|"} << QByteArray()
                                 << QByteArray();
    QTest::newRow("items not an array, elements not objects")
        << QByteArray(R"({"status":"waiting_selection","items":{"id":"a"}})"
                      "\n"
                      R"({"status":"waiting_selection","items":[1,{"id":2,"name":"N"}]})"
                      "\n")
        << none << none << cancel << QStringList{"listed|", "listed|:,:N"} << QByteArray() << QByteArray();
    QTest::newRow("preset robot, second of three")
        << three + next << QStringLiteral("b") << none << cancel << QStringList{"selected|b:B"}
        << QByteArray("b\n") << next;
    QTest::newRow("duplicate ids: the later one is selected")
        << QByteArray(
               R"({"status":"waiting_selection","items":[{"id":"b","name":"B1"},{"id":"b","name":"B2"}]})"
               "\n")
        << QStringLiteral("b") << none << cancel << QStringList{"selected|b:B2"} << QByteArray("b\n")
        << QByteArray();
    QTest::newRow("preset robot not listed: list published, nothing written")
        << three << QStringLiteral("z") << none << cancel << QStringList{"listed|a:A,b:B,c:C"} << QByteArray()
        << QByteArray();
    // The unfinished line waits in the handler for its line feed (splitOutput).
    QTest::newRow("final line without line feed is not handled")
        << QByteArray(next + R"({"status":"started","msg":"tail"})") << none << none << cancel
        << QStringList{nextLog} << QByteArray() << QByteArray();
}

// All output is on the device before the single processOutput() call, so one pass has to deal with
// the whole row. The handler gets its robot, password and prompt first because the loop consults
// them while it reads.
void TestProtocol::lines()
{
    SKIP_UNLESS_UTF8_LOCALE();
    QFETCH(QByteArray, output);
    QFETCH(QString, robotId);
    QFETCH(QString, password);
    QFETCH(QVariant, promptAnswer);
    QFETCH(QStringList, trace);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, unread);

    // An expected message must be announced before it is printed. Qt Test also fails the test if
    // it never comes, so these two calls check the messages as well as silence them.
    if (output.startsWith('['))
        QTest::ignoreMessage(QtDebugMsg, "Document is not an object");
    if (password.contains(QLatin1Char('\n')))
        QTest::ignoreMessage(QtWarningMsg, "Answer with a line break not sent");

    ProcHandler handler(nullptr, 2);
    handler.setRobotId(robotId);
    handler.setPassword(password);
    Recorder recorder(&handler);
    handler.setTextPrompt([&](const QString& label, const QString& initial) -> std::optional<QString> {
        recorder.trace << QStringLiteral("prompt|%1|%2").arg(label, initial);
        // Testing isValid() and not isNull() matters: the empty answer is a valid variant holding
        // a null string and must reach the handler as an answer, not as a cancelled prompt.
        if (!promptAnswer.isValid())
            return std::nullopt;
        return promptAnswer.toString();
    });

    FeedDevice out;
    QBuffer in;
    in.open(QIODevice::WriteOnly);
    out.feed(output);
    handler.processOutput(&out, &in);

    QCOMPARE(recorder.trace, trace);
    QCOMPARE(in.data(), written);
    // This comes last because readAll() drains the device. An unfinished last line does not show
    // up here, as the handler has already taken it over.
    QCOMPARE(out.readAll(), unread);
}

// The counts are running totals, one for each piece, not the number of events that a piece adds.
void TestProtocol::splitOutput_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<int>>("eventsAfterPiece");
    QTest::addColumn<QString>("lastEvent");

    // The first two pieces complete the object but not the line, so both leave the count at 0. The
    // line feed alone, as third piece, triggers the event.
    QTest::newRow("cut inside the object")
        << QList<QByteArray>{R"({"status":"st)", R"(arted","msg":"x"})", "\n"} << QList<int>{0, 0, 1}
        << "log|||x";
    // A CR does not end a line by itself; the event waits for the LF in the second piece.
    QTest::newRow("cut between CR and LF") << QList<QByteArray>{R"({"status":"started"})"
                                                                "\r",
                                                                "\n"}
                                           << QList<int>{0, 1} << "log|||";
    // The first piece ends between the two bytes of one character. The pieces have to be joined as
    // bytes and decoded afterwards; decoding each alone would give replacement characters.
    QTest::newRow("cut inside a UTF-8 sequence")
        << QList<QByteArray>{"{\"status\":\"x\",\"msg\":\"\xc3", "\xbc\"}\n"} << QList<int>{0, 1}
        << QString::fromUtf8("log|||ü");
    // The first piece yields two events at once and its unfinished third line is kept back. The
    // rest completes it, for a total of 3.
    QTest::newRow("two lines and a half, then the rest")
        << QList<QByteArray>{"{\"msg\":\"1\"}\n{\"msg\":\"2\"}\n{\"msg\"", ":\"3\"}\n"} << QList<int>{2, 3}
        << "log|||3";
}

// One handler serves all pieces of a row, since it holds the unfinished line between calls. The
// input device may be null here because no row asks for an answer.
void TestProtocol::splitOutput()
{
    SKIP_UNLESS_UTF8_LOCALE();
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<int>, eventsAfterPiece);
    QFETCH(QString, lastEvent);

    ProcHandler handler(nullptr, 2);
    Recorder recorder(&handler);
    FeedDevice out;
    for (int i = 0; i < pieces.size(); ++i) {
        out.feed(pieces.at(i));
        handler.processOutput(&out, nullptr);
        QCOMPARE(recorder.trace.size(), eventsAfterPiece.at(i));
    }
    QCOMPARE(recorder.trace.last(), lastEvent);
}

void TestProtocol::nestedRunReadsEachLineOnce()
{
    // The prompt's nested event loop delivers more output: that nested run
    // takes the lines after the prompt, in order, and the interrupted run
    // finds none of them again.
    ProcHandler handler(nullptr, 2);
    Recorder recorder(&handler);
    FeedDevice out;
    QBuffer in;
    in.open(QIODevice::WriteOnly);
    handler.setTextPrompt([&](const QString&, const QString&) -> std::optional<QString> {
        recorder.trace << QStringLiteral("prompt opened");
        out.feed("{\"msg\":\"3\"}\n");
        handler.processOutput(&out, &in);
        recorder.trace << QStringLiteral("prompt closed");
        return QStringLiteral("answer");
    });
    out.feed("{\"msg\":\"1\"}\n{\"status\":\"waiting_input\",\"msg\":\"Token\"}\n{\"msg\":\"2\"}\n");
    handler.processOutput(&out, &in);

    QCOMPARE(recorder.trace,
             (QStringList{"log|||1", "prompt opened", "log|||2", "log|||3", "prompt closed"}));
    // The interrupted run writes the answer after its prompt has returned, and writes it once,
    // although a second run used the same input device meanwhile.
    QCOMPARE(in.data(), QByteArray("answer\n"));
}

// The handler is on the heap because the prompt destroys it in the middle of processOutput(). When
// the prompt returns, the loop must notice this before it uses any member, emits or writes.
void TestProtocol::handlerDeletedWhilePromptOpen()
{
    auto* handler = new ProcHandler(nullptr, 2);
    Recorder recorder(handler);
    FeedDevice out;
    QBuffer in;
    in.open(QIODevice::WriteOnly);
    handler->setTextPrompt([&](const QString&, const QString&) -> std::optional<QString> {
        // Nothing captured is used after this line; the answer is a plain literal.
        delete handler;
        return QStringLiteral("answer");
    });
    out.feed("{\"status\":\"waiting_input\",\"msg\":\"Token\"}\n{\"msg\":\"after\"}\n");
    handler->processOutput(&out, &in);

    // The answer is dropped and the loop stops at once. The line after the prompt is still on the
    // device, which shows that the loop did not read on.
    QVERIFY(recorder.trace.isEmpty());
    QVERIFY(in.data().isEmpty());
    QCOMPARE(out.readAll(), QByteArray("{\"msg\":\"after\"}\n"));
}

// Here the handler survives and both devices vanish while it waits. It may neither write the
// answer nor look for another line, and with the devices gone the trace is all that is left to
// check.
void TestProtocol::devicesDeletedWhilePromptOpen()
{
    ProcHandler handler(nullptr, 2);
    Recorder recorder(&handler);
    auto* out = new FeedDevice;
    auto* in = new QBuffer;
    in->open(QIODevice::WriteOnly);
    handler.setTextPrompt([&](const QString&, const QString&) -> std::optional<QString> {
        delete out;
        delete in;
        return QStringLiteral("answer");
    });
    out->feed("{\"status\":\"waiting_input\",\"msg\":\"Token\"}\n{\"msg\":\"after\"}\n");
    handler.processOutput(out, in);
    QVERIFY(recorder.trace.isEmpty());
}

void TestProtocol::unansweredPrompts_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QByteArray>("written");
    // The handler opens nothing of its own: without a prompt it is a cancel.
    QTest::newRow("no prompt installed") << false << false << QStringList() << QByteArray();
    QTest::newRow("prompts closed") << true << true << QStringList() << QByteArray();
    QTest::newRow("prompt installed") << true << false << QStringList{"Token"} << QByteArray("typed\n");
}

void TestProtocol::unansweredPrompts()
{
    QFETCH(bool, installed);
    QFETCH(bool, closed);
    QFETCH(QStringList, asked);
    QFETCH(QByteArray, written);

    ProcHandler handler(nullptr, 2);
    Recorder recorder(&handler);
    FeedDevice out;
    QBuffer in;
    in.open(QIODevice::WriteOnly);
    QStringList labels;
    if (installed) {
        handler.setTextPrompt([&](const QString& label, const QString&) -> std::optional<QString> {
            labels << label;
            return QStringLiteral("typed");
        });
    }
    ProcHandler::closePrompts(closed);
    out.feed("{\"status\":\"waiting_input\",\"msg\":\"Token\"}\n{\"msg\":\"after\"}\n");
    handler.processOutput(&out, &in);
    ProcHandler::closePrompts(false);

    QCOMPARE(labels, asked);
    QCOMPARE(in.data(), written);
    // The line after the prompt is read either way.
    QCOMPARE(recorder.trace, QStringList{QStringLiteral("log|||after")});
}

void TestProtocol::closingPromptsClosesTheOpenOne()
{
    ProcHandler handler(nullptr, 2);
    FeedDevice out;
    QBuffer in;
    in.open(QIODevice::WriteOnly);
    int closerCalls = 0;
    ProcHandler::setPromptCloser([&] { ++closerCalls; });
    QStringList labels;
    handler.setTextPrompt([&](const QString& label, const QString&) -> std::optional<QString> {
        labels << label;
        // A second prompt arrives while this one is open and waits; then the
        // program quits, which closes this one (as the dialog is rejected).
        out.feed("{\"status\":\"waiting_input\",\"msg\":\"Second\"}\n");
        handler.processOutput(&out, &in);
        ProcHandler::closePrompts();
        return std::nullopt;
    });
    out.feed("{\"status\":\"waiting_input\",\"msg\":\"First\"}\n");
    handler.processOutput(&out, &in);
    ProcHandler::closePrompts(false);
    ProcHandler::setPromptCloser({});

    QCOMPARE(closerCalls, 1);
    // The waiting prompt reads as cancelled without being asked.
    QCOMPARE(labels, QStringList{QStringLiteral("First")});
    QVERIFY(in.data().isEmpty());
}

void TestProtocol::scanAgreesWithFullParse_data()
{
    // Whether the quick scan reads the line itself (true) or leaves it to the
    // full parse (false); either way the result must be the full parse's.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("scanned");

    QTest::newRow("log line") << QByteArray(R"({"time":"t","level":"info","status":"running","msg":"m"})"
                                            "\n")
                              << true;
    QTest::newRow("spaces, CR LF") << QByteArray(" { \"msg\" :\t\"a b\" , \"level\":\"x\" } \r\n") << true;
    QTest::newRow("simple escapes") << QByteArray(R"({"msg":"say \"hi\" in C:\\dir\/x\n\t\r\b\f"})") << true;
    QTest::newRow("UTF-8 text") << QByteArray("{\"msg\":\"M\xc3\xbcller \xe2\x80\x93 \xf0\x9f\xa4\x96\"}")
                                << true;
    QTest::newRow("UTF-8 key of no interest") << QByteArray("{\"k\xc3\xa9y\":\"v\",\"msg\":\"m\"}") << true;
    QTest::newRow("logged in") << QByteArray(R"({"status":"logged_in","workspace":"acme"})") << true;
    QTest::newRow("only unknown members") << QByteArray(R"({"other":"x"})") << true;
    QTest::newRow("empty object") << QByteArray("{}") << true;

    QTest::newRow("unicode escape") << QByteArray(R"({"msg":"\u00fc"})") << false;
    QTest::newRow("escaped key") << QByteArray(R"({"\u006dsg":"m"})") << false;
    // One value that is not a string is enough to decline the line, even under a key the handler
    // has no use for.
    QTest::newRow("number value") << QByteArray(R"({"msg":"m","pid":12})") << false;
    QTest::newRow("string member as number") << QByteArray(R"({"level":3,"msg":"m"})") << false;
    QTest::newRow("nested object") << QByteArray(R"({"msg":"m","x":{"a":"b"}})") << false;
    // Which of two equal keys wins is for the full parse to decide; the scan does not choose.
    QTest::newRow("repeated member") << QByteArray(R"({"msg":"first","msg":"second"})") << false;
    QTest::newRow("waiting selection") << QByteArray(R"({"status":"waiting_selection","items":[]})") << false;
    // C3 announces a two-byte character, but the bracket that follows is no continuation byte.
    QTest::newRow("malformed UTF-8") << QByteArray("{\"msg\":\"a\xc3(\"}") << false;
    // C0 AF spells the slash, 2F, in two bytes, a form that UTF-8 forbids.
    QTest::newRow("overlong UTF-8") << QByteArray("{\"msg\":\"\xc0\xaf\"}") << false;
    // ED A0 80 would decode to U+D800, half of a surrogate pair and not a character.
    QTest::newRow("encoded surrogate") << QByteArray("{\"msg\":\"\xed\xa0\x80\"}") << false;
    QTest::newRow("raw control character") << QByteArray("{\"msg\":\"a\x01b\"}") << false;
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{\"msg\":\"m\"}") << false;
    QTest::newRow("garbage after the object") << QByteArray(R"({"msg":"m"} x)") << false;
    QTest::newRow("trailing comma") << QByteArray(R"({"msg":"m",})") << false;
    QTest::newRow("unterminated string") << QByteArray(R"({"msg":"m)") << false;
    QTest::newRow("array") << QByteArray(R"(["msg","m"])") << false;
    QTest::newRow("not JSON") << QByteArray("Runner starting") << false;
}

// The line is read three ways, each into a fresh OutputLine so that no field is left over from
// another: the scan, the full parse, and readOutputLine(), which must agree with the full parse on
// the result and the five texts.
void TestProtocol::scanAgreesWithFullParse()
{
    SKIP_UNLESS_UTF8_LOCALE();
    using namespace halvik::runner;
    QFETCH(QByteArray, line);
    QFETCH(bool, scanned);

    OutputLine quick;
    const Scan scan = scanFlatLine(line, quick);
    QCOMPARE(scan != Scan::Declined, scanned);

    OutputLine full;
    const bool acted = parseFullLine(line, full);
    OutputLine read;
    QCOMPARE(readOutputLine(line, read), acted);
    // A scan that did not decline has to agree on whether there is an object to act on, as for
    // "{}", not just on the texts.
    if (scan != Scan::Declined)
        QCOMPARE(scan == Scan::Object, acted);
    if (!acted)
        return;
    const QStringList expected{full.status, full.level, full.time, full.msg, full.workspace};
    QCOMPARE((QStringList{read.status, read.level, read.time, read.msg, read.workspace}), expected);
    // The scan's own fields count only when it reports an object; after declining, what it may
    // have stored so far means nothing.
    if (scan == Scan::Object)
        QCOMPARE((QStringList{quick.status, quick.level, quick.time, quick.msg, quick.workspace}), expected);
}

void TestProtocol::queueBoundsOnlyLogLines_data()
{
    // Items pushed, by status ("" a log line), then taken; "+N" in the taken
    // list is a count of log lines left out before the next item.
    QTest::addColumn<QStringList>("pushed");
    QTest::addColumn<QStringList>("taken");

    QTest::newRow("within the bound") << QStringList{"", "", ""} << QStringList{"log0", "log1", "log2"};
    QTest::newRow("oldest log lines go")
        << QStringList{"", "", "", "", ""} << QStringList{"+2", "log2", "log3", "log4"};
    QTest::newRow("prompts, lists and state changes stay, in place")
        << QStringList{"waiting_input",    "", "logged_in", "", "waiting_selection", "", "connected", "", "",
                       "already_connected"}
        << QStringList{"+2",         "waiting_input0", "logged_in2", "waiting_selection4", "log5",
                       "connected6", "log7",           "log8",       "already_connected9"};
    QTest::newRow("connecting at error stays, at info it is a log line")
        << QStringList{"connecting", "connecting!", "", "", ""}
        << QStringList{"+1", "connecting!1", "log2", "log3", "log4"};
}

void TestProtocol::queueBoundsOnlyLogLines()
{
    QFETCH(QStringList, pushed);
    QFETCH(const QStringList, taken);

    halvik::runner::OutputQueue::Limits limits;
    limits.logLines = 3;
    halvik::runner::OutputQueue queue(limits);
    int told = 0;
    for (int i = 0; i < pushed.size(); ++i) {
        halvik::runner::OutputItem item;
        QString status = pushed.at(i);
        if (status.endsWith(QLatin1Char('!'))) {
            status.chop(1);
            item.line.level = QStringLiteral("error");
        }
        item.line.status = status;
        item.line.msg = QString::number(i);
        item.bytes = 100;
        told += queue.push(std::move(item)) ? 1 : 0;
    }
    // The GUI thread is told once, however many lines wait.
    QCOMPARE(told, 1);

    QStringList seen;
    halvik::runner::OutputItem item;
    qint64 dropped = 0;
    queue.beginTaking();
    while (queue.take(item, dropped)) {
        if (dropped)
            seen << QStringLiteral("+%1").arg(dropped);
        const QString status = item.line.status.isEmpty() ? QStringLiteral("log") : item.line.status;
        seen << status + (item.line.level == QLatin1String("error") ? QStringLiteral("!") : QString()) +
                    item.line.msg;
    }
    QCOMPARE(seen, taken);
    QVERIFY(queue.isEmpty());
}

void TestProtocol::standardErrorBounded_data()
{
    // Chunks as "MS:BYTES" (BYTES of 'e' arriving at MS), then a last flush
    // at the time given; the lines copied: "e*N" for N bytes of text, "-N"
    // for a note of N bytes left out.
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<int>("flushAt");
    QTest::addColumn<QStringList>("copied");

    QTest::newRow("within the budget")
        << QStringList{"0:40", "500:60"} << 2000 << QStringList{"e*40", "e*60"};
    QTest::newRow("over it: cut, then one note")
        << QStringList{"0:80", "10:50", "20:50"} << 999 << QStringList{"e*80", "e*20"};
    QTest::newRow("the note once the second is over")
        << QStringList{"0:80", "10:50", "20:50"} << 1000 << QStringList{"e*80", "e*20", "-80"};
    QTest::newRow("each later second its own note") << QStringList{"0:150", "1000:150", "2000:10"} << 3000
                                                    << QStringList{"e*100", "-50", "e*100", "-50", "e*10"};
}

void TestProtocol::standardErrorBounded()
{
    QFETCH(QStringList, chunks);
    QFETCH(int, flushAt);
    QFETCH(QStringList, copied);

    QStringList seen;
    halvik::runner::ErrorCopy copy(100, [&seen](const QString& text) {
        if (text.startsWith(QLatin1Char('(')))
            seen << QStringLiteral("-") + text.section(QLatin1Char(' '), 0, 0).mid(1);
        else
            seen << QStringLiteral("e*%1").arg(text.size());
    });
    for (const QString& chunk : chunks)
        copy.add(QByteArray(chunk.section(QLatin1Char(':'), 1).toInt(), 'e'),
                 chunk.section(QLatin1Char(':'), 0, 0).toLongLong());
    copy.flush(flushAt);
    QCOMPARE(seen, copied);
}

HALVIK_TEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
