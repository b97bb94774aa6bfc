#pragma once

#include <QStringList>

// halvik-bench: one program, one subcommand per measurement. A subcommand lives
// in its own file and registers itself with HALVIK_BENCH_COMMAND; main.cpp
// dispatches on the first argument. Every figure is printed as one line
// "name value" on standard output; progress and details go to standard error.
namespace bench {

// Receives the arguments after the subcommand name; returns the exit code.
using Command = int (*)(const QStringList& arguments);

struct Registration
{
    // needsWidgets: main creates a QApplication (offscreen unless a platform
    // was chosen) instead of a QCoreApplication.
    Registration(const char* name, const char* summary, Command command, bool needsWidgets = false);
};

// One "name value" line on standard output.
void print(const char* name, double value);

// The median of some measurements (the mean of the middle two for an even count).
double median(QList<double> values);

// A "Field:  N kB" line of a process's /proc status (Linux: "VmRSS:",
// "VmHWM:"), in kB; pid 0 is this process. -1 when unknown.
qint64 statusKb(const char* field, qint64 pid = 0);

// The value of "--name N" in arguments, or fallback.
double option(const QStringList& arguments, const QString& name, double fallback);

} // namespace bench

#define HALVIK_BENCH_CONCAT2(a, b) a##b
#define HALVIK_BENCH_CONCAT(a, b) HALVIK_BENCH_CONCAT2(a, b)
#define HALVIK_BENCH_COMMAND(name, summary, command, needsWidgets)                                           \
    static const bench::Registration HALVIK_BENCH_CONCAT(benchRegistration, __LINE__)(name, summary,         \
                                                                                      command, needsWidgets)
