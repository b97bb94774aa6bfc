#pragma once

#include <QString>
#include <QStringList>

class QJsonObject;

#include <optional>
#include <string>

// The runner simulator's shared plumbing: unbuffered standard streams and the
// journal that tests read.
namespace sim {

// Program name as invoked ("halvik-pavrel" or "halvik-agent").
QString programName();

// Writes bytes to standard output or standard error and flushes them, so that
// every step reaches the reader when the scenario says.
void writeOut(const std::string& bytes);
void writeOut(const QByteArray& bytes);
void writeErr(const QByteArray& bytes);

// One line from standard input without its line feed; no value at its end.
// Every line read is recorded in the journal.
std::optional<std::string> readLine();

// Appends one JSON object as a line to the journal named by HALVIK_SIM_JOURNAL.
void journal(const QString& event, const QJsonObject& fields);

// Flushes, records the exit in the journal and ends the process.
[[noreturn]] void exitWith(int code);
// Ends the process by a signal, as a crash would.
[[noreturn]] void crash();
// Waits until killed.
[[noreturn]] void hang();

int runScenario(const QString& path);
int runDemo(const QStringList& arguments);

} // namespace sim
