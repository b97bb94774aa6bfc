#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The tray program's command line. Parsed before anything else happens, so
// that asking for help or the version never touches the single-instance
// guard, the tray or the display.
namespace options {

struct Result
{
    enum Action
    {
        Run,
        ShowHelp,
        ShowVersion,
        Fail
    };
    Action action = Run;
    bool autoStart = false;
    // Ask the running copy of this user to quit, and wait for it to end.
    bool quit = false;
    // What to print: the help or version text on standard output, or an
    // error followed by the usage on standard error.
    QString text;
};

// Reads `arguments` (the program name first). Needs a QCoreApplication only
// for the texts' translation; without one they stay English.
Result parse(const QStringList& arguments);

// Exit code of the process for a result that ends it: 0 for help and
// version, 2 for a command-line error.
int exitCode(const Result& result);

// For main(): parses the process's arguments with a temporary core
// application (no display connection) that carries the translations, prints
// what is asked for and returns the exit code when the program should end
// here; nullopt when it should run, with what was asked in `parsed` (may be
// null).
std::optional<int> handleCommandLine(int argc, char* argv[], Result* parsed = nullptr);

} // namespace options
