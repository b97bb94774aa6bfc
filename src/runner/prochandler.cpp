#include "runner/prochandler.h"

#include "platform/lifetimeguard.h"
#include "platform/process.h"
#include "runner/outputline.h"
#include "runner/outputreader.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <limits>

Q_LOGGING_CATEGORY(lcRunner, "halvik.runner")
// The children's standard error, copied within a bound: silenced with
// QT_LOGGING_RULES="halvik.runner.stderr.debug=false".
Q_LOGGING_CATEGORY(lcRunnerStderr, "halvik.runner.stderr")

namespace {

// What of a child's standard error reaches the log, per child and second.
constexpr qint64 errorBytesPerSecond = 64 * 1024;
// Lines the output thread has read that one run on the GUI thread handles
// before the window gets its turn.
constexpr int linesPerSlice = 2048;

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

bool promptsClosed = false;
ProcHandler::PromptCloser& promptCloser()
{
    static ProcHandler::PromptCloser closer;
    return closer;
}

// One answer line on the child's standard input. Nothing is written once the
// child has gone, and an answer that holds a line break is never written: it
// would reach the child as two answers.
void writeAnswer(QIODevice* input, const QString& answer)
{
    if (!input || !input->isOpen() || !input->isWritable())
        return;
    if (auto* process = qobject_cast<QProcess*>(input); process && process->state() != QProcess::Running)
        return;
    if (answer.contains(QLatin1Char('\n')) || answer.contains(QLatin1Char('\r'))) {
        qCWarning(lcRunner) << "Answer with a line break not sent";
        return;
    }
    QByteArray bytes = answer.toLocal8Bit();
    bytes.append('\n');
    input->write(bytes);
}

} // namespace

ProcHandler::ProcHandler(QObject* parent, int kind)
    : QObject(parent), m_kind(kind), m_lines(std::make_unique<halvik::runner::LineReader>(maxLineBytes))
{
    m_clock.start();
    m_errors = std::make_unique<halvik::runner::ErrorCopy>(errorBytesPerSecond, [](const QString& text) {
        // Nothing of the child's text may drive the terminal or log that
        // shows it: escape sequences and carriage returns could rewrite what
        // is seen.
        QString shown = text;
        shown.removeIf([](QChar c) {
            return c.category() == QChar::Other_Control && c != QLatin1Char('\n') && c != QLatin1Char('\t');
        });
        qCDebug(lcRunnerStderr).noquote() << "Error:" << shown;
    });
    m_errorFlush = new QTimer(this);
    m_errorFlush->setSingleShot(true);
    connect(m_errorFlush, &QTimer::timeout, this, [this] {
        if (m_errors->flush(m_clock.elapsed()))
            m_errorFlush->start(int(std::max<qint64>(1, m_errors->secondEnds() - m_clock.elapsed())));
    });
    createProcess();
}

ProcHandler::~ProcHandler()
{
    // A child still running goes with its handler, quietly: nothing of it is
    // reported to a handler that is being destroyed.
    if (m_process) {
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            stop();
            m_process->waitForFinished(3000);
        }
    }
    // The reader's thread ends (and is waited for) with the reader.
    m_reader.reset();
}

void ProcHandler::createProcess()
{
    m_process = new QProcess(this);
    platform::prepareChild(*m_process);
    platform::placeUnderLifetimeGuard(*m_process);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ProcHandler::onStdoutAvailable);
    connect(m_process, &QProcess::finished, this, &ProcHandler::onFinished);
    connect(m_process, &QProcess::started, this, &ProcHandler::onStarted);
    connect(m_process, &QProcess::readyReadStandardError, this, &ProcHandler::onReadyReadStandardError);
    connect(m_process, &QProcess::errorOccurred, this, &ProcHandler::onErrorOccurred);
    connect(m_process, &QProcess::stateChanged, this, &ProcHandler::onStateChanged);
}

void ProcHandler::start(const QString& program, const QStringList& arguments)
{
    if (!m_process)
        createProcess();
    // The output is read on a thread of the reader's own, so that the child
    // never waits on a full pipe while the GUI thread is busy; the lines are
    // handled here, on the GUI thread, in order.
    m_reader.reset();
    m_reader = std::make_unique<halvik::runner::OutputReader>(maxLineBytes, [this] {
        // Called on the reader's thread: the handler waits for that thread
        // before it goes, so it is alive here.
        QMetaObject::invokeMethod(this, &ProcHandler::takeReadLines, Qt::QueuedConnection);
    });
    m_reader->attach(*m_process);
    m_process->start(program, arguments, QIODevice::ReadWrite);
    if (!m_reader->started())
        m_reader.reset();
}

void ProcHandler::stop()
{
    if (!m_process)
        return;
    m_process->kill();
    // The child's end is processed later by the event loop, so the id still
    // names the child here; once the end has been processed it is 0.
    const qint64 pid = m_process->processId();
    if (pid != 0)
        platform::forceTerminate(pid);
}

void ProcHandler::setPassword(const QString& password)
{
    m_password = password;
}

void ProcHandler::setRobotId(const QString& robotId)
{
    m_robotId = robotId;
}

void ProcHandler::setTextPrompt(TextPrompt prompt)
{
    m_textPrompt = std::move(prompt);
}

void ProcHandler::closePrompts(bool closed)
{
    promptsClosed = closed;
    if (closed && promptCloser())
        promptCloser()();
}

void ProcHandler::setPromptCloser(PromptCloser closer)
{
    promptCloser() = std::move(closer);
}

qint64 ProcHandler::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void ProcHandler::onStdoutAvailable()
{
    processOutput(m_process, m_process);
}

void ProcHandler::processOutput(QIODevice* output, QIODevice* input)
{
    // A prompt runs a nested event loop, and any signal receiver may delete
    // the handler or the devices: every step that can get there is followed by
    // a check of these guards. Each line is taken off the device before it is
    // handled, so a nested run goes on with the lines after it, never the same.
    const QPointer<ProcHandler> self(this);
    const QPointer<QIODevice> source(output);
    const QPointer<QIODevice> sink(input);
    if (m_lineSource != output) {
        // Another device: what was kept of an unfinished line was not its own.
        m_lineSource = output;
        m_lines->reset();
    }
    halvik::runner::OutputLine line;
    while (source) {
        QByteArrayView bytes;
        const bool taken = m_lines->takeLine(*source, bytes);
        m_dropWarnings += m_lines->takeDropped();
        // The view stays valid only until the next takeLine(); it is read here.
        const bool parsed = taken && halvik::runner::readOutputLine(bytes, line);
        if (!reportDroppedLines(self) || !taken)
            break;
        if (!parsed)
            continue;
        const Next next = handleLine(line, self, sink);
        if (next != Next::Continue || !self)
            break;
    }
    // A long line's buffers are not kept for the ordinary lines after it. No
    // run, nested or not, holds a view into them between its lines.
    if (self)
        m_lines->trim();
}

void ProcHandler::takeReadLines()
{
    takeLines(linesPerSlice);
}

void ProcHandler::takeLines(int slice)
{
    // As the output loop: a prompt's nested event loop may run this again,
    // which goes on with the lines after the prompt; each item is taken off
    // the queue before it is handled.
    if (!m_reader)
        return;
    // Lines can come in before QProcess has seen the child start; they wait
    // for started(), so that answers are written to a running child.
    if (m_process && m_process->state() == QProcess::Starting)
        return;
    const Guard self(this);
    const QPointer<QIODevice> sink(m_process.get());
    halvik::runner::OutputQueue& queue = m_reader->queue();
    queue.beginTaking();
    halvik::runner::OutputItem item;
    qint64 leftOut = 0;
    for (int handled = 0; self && m_reader && &m_reader->queue() == &queue; ++handled) {
        if (handled == slice) {
            QMetaObject::invokeMethod(this, &ProcHandler::takeReadLines, Qt::QueuedConnection);
            return;
        }
        const bool taken = queue.take(item, leftOut);
        if (leftOut > 0)
            emitLeftOut(leftOut);
        if (!taken || !self)
            return;
        if (item.kind == halvik::runner::OutputItem::Kind::TooLong) {
            qCWarning(lcRunner) << "Dropping an output line longer than" << maxLineBytes << "bytes";
            m_dropWarnings += 1;
            if (!reportDroppedLines(self))
                return;
            continue;
        }
        if (handleLine(item.line, self, sink) != Next::Continue)
            return;
    }
}

void ProcHandler::emitLeftOut(qint64 count)
{
    Q_EMIT receivedLog(now(), QStringLiteral("warn"),
                       tr("%n earlier log line(s) of the robot were left out while the window was busy.",
                          nullptr, int(std::min<qint64>(count, std::numeric_limits<int>::max()))));
}

void ProcHandler::finishReading()
{
    if (!m_reader)
        return;
    // Whatever the child wrote before it ended is handled before its end is
    // reported, as when it is read on this thread.
    m_reader->finish();
    takeLines(std::numeric_limits<int>::max());
}

bool ProcHandler::reportDroppedLines(const Guard& self)
{
    while (self && m_dropWarnings > 0) {
        --m_dropWarnings;
        Q_EMIT receivedLog(now(), QStringLiteral("warn"),
                           tr("An output line longer than %1 was dropped.")
                               .arg(QLocale().formattedDataSize(maxLineBytes, 0)));
        if (self)
            Q_EMIT lineDropped();
    }
    return bool(self);
}

ProcHandler::Next ProcHandler::handleLine(const halvik::runner::OutputLine& line, const Guard& self,
                                          const QPointer<QIODevice>& input)
{
    const QString& status = line.status;
    if (status == QLatin1String("waiting_input"))
        return answerPrompt(line.msg, self, input);
    if (status == QLatin1String("waiting_selection"))
        return selectRobot(line.object, self, input);
    if (status == QLatin1String("logged_in")) {
        Q_EMIT loggedIn(line.workspace);
        return self ? Next::Continue : Next::Abandon;
    }

    const QString& level = line.level;
    Q_EMIT receivedLog(line.time, level, line.msg);
    if (!self)
        return Next::Abandon;

    if (status == QLatin1String("connected")) {
        Q_EMIT robotConnected(nullptr);
    } else if (status == QLatin1String("connecting")) {
        if (level == QLatin1String("error")) {
            Q_EMIT authFailed();
            return self ? Next::EndLoop : Next::Abandon;
        }
    } else if (status == QLatin1String("already_connected")) {
        Q_EMIT alreadyConnected();
    }
    return self ? Next::Continue : Next::Abandon;
}

ProcHandler::Next ProcHandler::answerPrompt(const QString& label, const Guard& self,
                                            const QPointer<QIODevice>& input)
{
    if (label == QLatin1String("Password")) {
        // An empty answer would not satisfy the child; it keeps waiting instead.
        if (!m_password.isEmpty())
            writeAnswer(input, m_password);
        return Next::Continue;
    }
    if (m_promptOpen) {
        // Asked from the open prompt's nested event loop: no second dialog.
        // The newest prompt waits (replacing any that waited before it) and
        // is asked once the open one closes.
        m_waitingPrompt = label;
        return Next::Continue;
    }
    m_promptOpen = true;
    // A copy: the prompt may install another one while it is open.
    const TextPrompt prompt = m_textPrompt;
    std::optional<QString> next = label;
    while (next) {
        // Without a prompt, or once prompts are closed, nobody is asked: the
        // prompt reads as cancelled.
        const std::optional<QString> given =
            prompt && !promptsClosed ? prompt(*next, QDir::home().dirName()) : std::nullopt;
        if (!self)
            return Next::Abandon;
        if (given && !given->isEmpty())
            writeAnswer(input, *given);
        next = std::exchange(m_waitingPrompt, std::nullopt);
    }
    m_promptOpen = false;
    return Next::Continue;
}

ProcHandler::Next ProcHandler::selectRobot(const QJsonObject& line, const Guard& self,
                                           const QPointer<QIODevice>& input)
{
    const QJsonArray items = line.value(QLatin1String("items")).toArray();
    QList<RobotInfo*> robots;
    robots.reserve(items.size());
    QHash<QString, RobotInfo*> byId;
    for (const QJsonValue& element : items) {
        const QJsonObject item = element.toObject();
        auto* robot = new RobotInfo(halvik::runner::stringMember(item, QLatin1String("id")),
                                    halvik::runner::stringMember(item, QLatin1String("name")));
        robots.append(robot);
        byId.insert(robot->id, robot); // a later robot with the same id wins
    }

    RobotInfo* chosen = m_robotId.isEmpty() ? nullptr : byId.value(m_robotId);
    if (chosen) {
        robots.removeOne(chosen);
        qDeleteAll(robots);
        writeAnswer(input, m_robotId);
        // The agent handler has no receivers: nobody would take the robot over.
        if (isSignalConnected(QMetaMethod::fromSignal(&ProcHandler::robotSelected)))
            Q_EMIT robotSelected(chosen);
        else
            delete chosen;
        return self ? Next::EndLoop : Next::Abandon;
    }

    if (isSignalConnected(QMetaMethod::fromSignal(&ProcHandler::robotsListed)))
        Q_EMIT robotsListed(robots);
    else
        qDeleteAll(robots);
    return self ? Next::Continue : Next::Abandon;
}

void ProcHandler::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    const Guard self(this);
    finishReading();
    if (self)
        Q_EMIT onExit(exitCode, exitStatus);
}

void ProcHandler::onStarted()
{
    // Lines read before the start was seen.
    if (m_reader)
        takeReadLines();
}

void ProcHandler::onReadyReadStandardError()
{
    if (!m_process)
        return;
    // Read whole, so that the child never waits on it; copied within a bound,
    // with what is left out counted once the second is over.
    m_errors->add(m_process->readAllStandardError(), m_clock.elapsed());
    if (m_errors->flush(m_clock.elapsed()) && !m_errorFlush->isActive())
        m_errorFlush->start(int(std::max<qint64>(1, m_errors->secondEnds() - m_clock.elapsed())));
}

void ProcHandler::onErrorOccurred(QProcess::ProcessError error)
{
    Q_UNUSED(error);
}

void ProcHandler::onStateChanged(QProcess::ProcessState newState)
{
    if (newState == QProcess::NotRunning)
        stop();
}
