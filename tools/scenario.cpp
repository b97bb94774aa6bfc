// Scenario mode: plays a script of steps, one per line, so that tests can stage
// any exchange with the tray, including malformed, split and flooding output.
#include "sim.h"
#include "worklines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <algorithm>
#include <csignal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace sim {

namespace {

// Escapes understood in step texts: \n \r \t \0 \\ and \xHH.
QByteArray unescape(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        // A backslash that is the last byte has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == text.size()) {
            out.append(c);
            continue;
        }
        const char e = text.at(++i);
        switch (e) {
        case 'n':
            out.append('\n');
            break;
        case 'r':
            out.append('\r');
            break;
        case 't':
            out.append('\t');
            break;
        case '0':
            out.append('\0');
            break;
        case 'x':
            // Needs two more bytes after the x. For \x41, i stands on the x, mid takes "41", the
            // byte 0x41 is appended and i moves past both digits. If they are missing or not
            // hexadecimal, \x stays in the text and what follows is read as ordinary bytes.
            if (i + 2 < text.size()) {
                bool ok = false;
                const int value = text.mid(i + 1, 2).toInt(&ok, 16);
                if (ok) {
                    out.append(static_cast<char>(value));
                    i += 2;
                    break;
                }
            }
            out.append("\\x");
            break;
        // Covers the double backslash, and drops the backslash before any letter without a meaning
        // here.
        default:
            out.append(e);
            break;
        }
    }
    return out;
}

// Writes count generated lines, paced to rate lines a second, or as fast as possible when rate is
// zero or less. No time is passed to appendLine, so the same seed gives the same bytes on each
// run.
void flood(qint64 count, double rate, quint32 seed)
{
    worklines::Generator generator(seed);
    std::string chunk;
    // Twice the size at which the chunk is written out, so the line that crosses that mark does
    // not force the buffer to grow.
    chunk.reserve(1 << 17);
    QElapsedTimer clock;
    clock.start();
    for (qint64 i = 0; i < count; ++i) {
        generator.appendLine(chunk);
        if (rate > 0) {
            const qint64 due = static_cast<qint64>(1000.0 * double(i + 1) / rate);
            const qint64 wait = due - clock.elapsed();
            if (wait > 0) {
                writeOut(chunk);
                chunk.clear();
                QThread::msleep(static_cast<unsigned long>(wait));
            }
        }
        if (chunk.size() >= (1 << 16)) {
            writeOut(chunk);
            chunk.clear();
        }
    }
    writeOut(chunk);
}

// COUNT bytes of text, written in pieces; with a line feed at the end when
// asked. The bytes before it make a valid log line when whole.
void longLine(qint64 count, bool ended)
{
    const QByteArray head = R"({"level":"info","status":"started","msg":")";
    const QByteArray tail = "\"}";
    QByteArray piece(64 * 1024, 'x');
    qint64 left = count;
    writeOut(head);
    left -= head.size();
    // Room for the tail is held back. With a count of 100, the 42-byte head leaves 58, one piece
    // of 56 follows, and the 2-byte tail makes 100; the line feed comes on top. A count under 44
    // still writes head and tail in full.
    while (left > tail.size()) {
        const qint64 n = std::min<qint64>(left - tail.size(), piece.size());
        writeOut(QByteArray::fromRawData(piece.constData(), n));
        left -= n;
    }
    writeOut(ended ? tail + '\n' : tail);
}

// A process of our own that waits until killed, as a runner's helper would;
// its id is logged so that a test can watch it.
void startGrandchild()
{
#ifdef Q_OS_UNIX
    // The child gets a copy of the stdio buffer, so anything left in it could be written twice.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // pause returns after a handled signal, hence the loop. The child must never leave it, or
        // it would play the rest of the scenario too. It keeps the inherited streams open, so a
        // reader may see no end of output while it lives.
        for (;;)
            ::pause();
    }
    writeOut(QStringLiteral(R"({"level":"info","status":"started","msg":"grandchild %1"})"
                            "\n")
                 .arg(pid)
                 .toUtf8());
#elif defined(Q_OS_WIN)
    // Another copy of this program that only waits, started detached as a
    // runner's helper often is: it shares none of our streams.
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // main checks this variable before anything else, so the copy hangs at once instead of playing
    // the scenario named in the environment it inherits.
    environment.insert(QStringLiteral("HALVIK_SIM_HANG"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setStandardInputFile(QProcess::nullDevice());
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (child.startDetached(&pid))
        writeOut(QStringLiteral(R"({"level":"info","status":"started","msg":"grandchild %1"})"
                                "\n")
                     .arg(pid)
                     .toUtf8());
#endif
}

// Reports a broken scenario or an unmet expectation. Code 90 sets it apart from the 0, 1 and 2 of
// demo mode; a script's own exit step should avoid it.
int fail(const QByteArray& why)
{
    writeErr("halvik simulator: " + why + '\n');
    return 90;
}

// Counts one more pass in the file and returns the passes so far.
qint64 countPass(const QString& path)
{
    QFile counter(path);
    if (!counter.open(QIODevice::Append))
        return 0;
    counter.write("x", 1);
    counter.close();
    return QFileInfo(path).size();
}

} // namespace

int runScenario(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail("cannot read scenario " + QFile::encodeName(path));
    const QList<QByteArray> steps = file.readAll().split('\n');
    for (QByteArray step : steps) {
        if (step.endsWith('\r'))
            step.chop(1);
        if (step.trimmed().isEmpty() || step.trimmed().startsWith('#'))
            continue;
        qsizetype space = step.indexOf(' ');
        QByteArray verb = space < 0 ? step : step.left(space);
        QByteArray rest = space < 0 ? QByteArray() : step.mid(space + 1);
        QList<QByteArray> words = rest.simplified().split(' ');

        // "upto FILE N STEP": STEP runs the first N times any run of the
        // scenario gets here; "after FILE N STEP": every time after those.
        // FILE counts the passes (one byte each).
        bool skip = false;
        while ((verb == "upto" || verb == "after") && !skip) {
            const bool upto = verb == "upto";
            const QList<QByteArray> parts = rest.trimmed().split(' ');
            if (parts.size() < 3)
                return fail(verb + " needs FILE N STEP");
            const qint64 passes = countPass(QString::fromLocal8Bit(parts.at(0)));
            const qsizetype skipped = parts.at(0).size() + parts.at(1).size() + 2;
            step = rest.trimmed().mid(skipped);
            const bool within = passes <= parts.at(1).toLongLong();
            skip = upto ? !within : within;
            space = step.indexOf(' ');
            verb = space < 0 ? step : step.left(space);
            rest = space < 0 ? QByteArray() : step.mid(space + 1);
            words = rest.simplified().split(' ');
        }
        if (skip)
            continue;

        if (verb == "emit") {
            writeOut(rest + '\n');
        } else if (verb == "raw") {
            writeOut(unescape(rest));
        } else if (verb == "stderr") {
            writeErr(unescape(rest));
        } else if (verb == "expect") {
            const std::optional<std::string> line = readLine();
            if (!line)
                return fail("expected \"" + rest + "\" but standard input ended");
            if (QByteArray::fromStdString(*line) != unescape(rest))
                return fail("expected \"" + rest + "\" but read \"" + QByteArray::fromStdString(*line) + '"');
        } else if (verb == "read") {
            if (!readLine())
                return fail("standard input ended");
        } else if (verb == "sleep") {
            QThread::msleep(rest.trimmed().toULong());
        } else if (verb == "flood") {
            const qint64 count = words.value(0).toLongLong();
            const double rate = words.value(1).toDouble();
            const quint32 seed = words.size() > 2 ? words.value(2).toUInt() : 1;
            flood(count, rate, seed);
        } else if (verb == "longline" || verb == "stream") {
            longLine(words.value(0).toLongLong(), verb == "longline");
        } else if (verb == "grandchild") {
            startGrandchild();
        } else if (verb == "ignoreterm") {
#ifdef Q_OS_UNIX
            std::signal(SIGTERM, SIG_IGN);
#endif
        } else if (verb == "exit") {
            return rest.trimmed().toInt();
        } else if (verb == "crash") {
            crash();
        } else if (verb == "hang") {
            hang();
        } else {
            return fail("unknown step \"" + verb + '"');
        }
    }
    return 0;
}

} // namespace sim
