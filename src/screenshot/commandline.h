#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The screenshot program's command line and translations. Help and version
// are answered before the application object exists, so they never open the
// display nor start the countdown.
namespace screenshotcli {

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
    QString text; // for standard output (help, version) or standard error (Fail)
};

Result parse(const QStringList& arguments);

// 0 for help and version, 2 for a command-line error.
int exitCode(const Result& result);

// Installs the program's and Qt's translations for the user's language on the
// running core application; returns the language loaded ("" for English).
QString installTranslations();

// For main(): returns the exit code when the program should end here.
std::optional<int> handleCommandLine(int argc, char* argv[]);

} // namespace screenshotcli
