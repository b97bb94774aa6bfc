#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "model/records.h"

class QIODevice;
class QJsonObject;
class QTimer;

// One child process running the robot runner or the agent. The handler answers
// the child's password prompt and robot list from values set beforehand, turns
// its JSON output lines into signals and reports its end.
namespace halvik::runner {
struct OutputLine;
class LineReader;
class OutputReader;
class ErrorCopy;
} // namespace halvik::runner

class ProcHandler : public QObject
{
    Q_OBJECT

public:
    // The longest output line read, line feed included. A longer line is
    // dropped up to its line feed with one warning in the log, so that no
    // runner can make the handler hold more than about this much.
    static constexpr qsizetype maxLineBytes = 1024 * 1024;

    // Asks the user for the answer to a prompt other than "Password". Returns
    // no value when the user cancels. The handler has none of its own: the
    // connect window installs its input dialog (which runs a nested event
    // loop), and without one every such prompt reads as cancelled. A handler
    // asks one prompt at a time: a prompt that arrives while one is
    // open waits, and a later one replaces it, so a runner that floods
    // prompts gets at most one dialog open and one waiting.
    using TextPrompt =
        std::function<std::optional<QString>(const QString& label, const QString& initialText)>;

    // kind: 2 for a runner handler, 1 for an agent handler (a tag only).
    ProcHandler(QObject* parent, int kind);
    ~ProcHandler() override;

    void start(const QString& program, const QStringList& arguments);
    // Ends the child by force; does not wait for it. onExit follows from the
    // event loop once the end has been processed.
    void stop();
    void setPassword(const QString& password);
    void setRobotId(const QString& robotId);
    // An empty function leaves the handler without a prompt.
    void setTextPrompt(TextPrompt prompt);
    // While closed (as the program quits), no handler asks its prompt and the
    // one open is closed through the prompt closer: every prompt reads as
    // cancelled, at once.
    static void closePrompts(bool closed = true);
    // Closes the prompt that is open, if any; whoever installs prompts that
    // open windows sets it. An empty function closes nothing.
    using PromptCloser = std::function<void()>;
    static void setPromptCloser(PromptCloser closer);

    int kind() const { return m_kind; }
    QString robotId() const { return m_robotId; }
    QProcess* process() const { return m_process; }
    // 0 when no child is running.
    qint64 processId() const;

    // The output loop: reads every complete line buffered in output, reacts to
    // each, and writes answers to input (the child's standard input). A
    // started child's output is read on a thread of its own instead, and its
    // lines are handled here on the GUI thread in the same way (the
    // QProcess's own channel comes here only where that thread could not be
    // given the output). Tests, fuzzers and benchmarks drive it with any pair
    // of devices. Safe to re-enter from a nested event loop, and safe
    // against the handler or either device being deleted while a prompt is open.
    void processOutput(QIODevice* output, QIODevice* input);

Q_SIGNALS:
    void receivedLog(QString time, QString level, QString msg);
    void loggedIn(QString wsName);
    // The receiver takes over the robots.
    void robotsListed(QList<RobotInfo*> robots);
    // The receiver takes over the robot.
    void robotSelected(RobotInfo* robot);
    // The argument is always null; the receiver knows its robot.
    void robotConnected(RobotInfo* robot);
    void authFailed();
    void onExit(int exitCode, QProcess::ExitStatus exitStatus);
    // The child reports that its robot is already connected elsewhere; the
    // owning window tells the user.
    void alreadyConnected();
    // An output line over maxLineBytes was dropped unread (after the warning
    // in the log): whatever it said, a robot list for one, never arrives.
    void lineDropped();

private Q_SLOTS:
    void onStdoutAvailable();
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onStarted();
    void onReadyReadStandardError();
    void onErrorOccurred(QProcess::ProcessError error);
    void onStateChanged(QProcess::ProcessState newState);

private:
    enum class Next
    {
        Continue,
        EndLoop,
        Abandon
    };
    using Guard = QPointer<ProcHandler>;

    void createProcess();
    Next handleLine(const halvik::runner::OutputLine& line, const Guard& self,
                    const QPointer<QIODevice>& input);
    Next answerPrompt(const QString& label, const Guard& self, const QPointer<QIODevice>& input);
    Next selectRobot(const QJsonObject& line, const Guard& self, const QPointer<QIODevice>& input);

    // Handles the lines the output thread has read, in order, as the output
    // loop does; posts itself again after a slice, so that the window gets
    // its turn after a long wait.
    void takeReadLines();
    void takeLines(int slice);
    void finishReading();
    void emitLeftOut(qint64 count);
    // Logs a warning for each line dropped since the last call. False when
    // the handler went away meanwhile.
    bool reportDroppedLines(const Guard& self);

    int m_kind;
    QPointer<QProcess> m_process;
    QString m_password;
    QString m_robotId;
    TextPrompt m_textPrompt;
    bool m_promptOpen = false;
    std::optional<QString> m_waitingPrompt; // the newest prompt that came while one was open

    // The line reader's state, for the device it last read.
    QPointer<QIODevice> m_lineSource;
    std::unique_ptr<halvik::runner::LineReader> m_lines;
    int m_dropWarnings = 0;

    // The started child's output, read on a thread of its own.
    std::unique_ptr<halvik::runner::OutputReader> m_reader;
    // The child's standard error, copied to the log within a bound.
    std::unique_ptr<halvik::runner::ErrorCopy> m_errors;
    QElapsedTimer m_clock;
    QTimer* m_errorFlush = nullptr;
};
