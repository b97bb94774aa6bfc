// libFuzzer target: arbitrary bytes, cut into arbitrary pieces, through the
// handler's output loop, with every kind of receiver and prompt behaviour.
//
// Input: byte 0 chooses the handler's setup (bits below), byte 1 seeds the
// piece sizes, the rest is the child's standard output.
#include "feeddevice.h"
#include "qtinit.h"
#include "runner/prochandler.h"

#include <QBuffer>
#include <QPointer>

#include <cstdint>
#include <cstdlib>

namespace {

enum Setup : std::uint8_t
{
    PresetRobot = 1,
    StoredPassword = 2,
    Receivers = 4,       // without them, listed robots must still be released
    PromptAnswers = 8,   // otherwise the user cancels
    PromptReenters = 16, // more output arrives while the prompt is open
    PromptDeletes = 32,  // the handler goes away while the prompt is open
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t setup = data[0];
    std::uint32_t pieceSeed = data[1] | 1u;
    const QByteArray stream(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));

    FeedDevice out;
    QBuffer in;
    in.open(QIODevice::WriteOnly);
    QPointer<ProcHandler> handler = new ProcHandler(nullptr, 2);
    if (setup & PresetRobot)
        handler->setRobotId(QStringLiteral("b"));
    if (setup & StoredPassword)
        handler->setPassword(QStringLiteral("s3cret"));
    if (setup & Receivers) {
        QObject::connect(handler, &ProcHandler::robotsListed,
                         [](QList<RobotInfo*> robots) { qDeleteAll(robots); });
        QObject::connect(handler, &ProcHandler::robotSelected, [](RobotInfo* robot) { delete robot; });
        QObject::connect(handler, &ProcHandler::receivedLog, [](QString, QString, QString) {});
    }

    qsizetype fed = 0;
    const auto nextPiece = [&] {
        pieceSeed = pieceSeed * 1103515245u + 12345u;
        const qsizetype length = qMin<qsizetype>(1 + (pieceSeed >> 16) % 64, stream.size() - fed);
        out.feed(stream.mid(fed, length));
        fed += length;
    };
    int prompts = 0;
    handler->setTextPrompt([&](const QString&, const QString&) -> std::optional<QString> {
        ++prompts;
        if ((setup & PromptDeletes) && prompts == 2) {
            delete handler.data();
            return QStringLiteral("late");
        }
        if ((setup & PromptReenters) && fed < stream.size()) {
            nextPiece();
            handler->processOutput(&out, &in);
        }
        if (!(setup & PromptAnswers))
            return std::nullopt;
        return prompts % 3 ? QStringLiteral("answer") : QString();
    });

    while (fed < stream.size() && handler) {
        nextPiece();
        handler->processOutput(&out, &in);
    }
    // Passes that ended early leave lines for the next notification.
    for (qsizetype pass = 0; handler && out.canReadLine() && pass <= stream.count('\n'); ++pass)
        handler->processOutput(&out, &in);

    if (handler) {
        check(!out.canReadLine());
        check(!out.readAll().contains('\n'));
        delete handler.data();
    }
    // Answers are whole lines, one per answer.
    const QByteArray answers = in.data();
    check(answers.isEmpty() || answers.endsWith('\n'));
    check(!answers.contains('\r'));
    check(!answers.contains("\n\n") && !answers.startsWith('\n'));
    return 0;
}
