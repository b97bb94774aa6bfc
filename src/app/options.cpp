/*
 * Turns the command line into a Result and, for main(), acts on those that end the program.
 * handleCommandLine() sets up a short-lived core application with the translations, then parse()
 * builds a fresh Parser and sorts the outcome: errors first, then help, then version, otherwise
 * Run. The text is composed while the translations are in place and printed after the core
 * application is gone. Only a Run result is handed to the caller; the others become an exit code.
 */
#include "app/options.h"

#include "app/globals.h"
#include "app/translations.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace options {

namespace {

// QApplication takes these options of its own (QGuiApplication's and the X11
// ones) and removes them from the arguments later; they must not count as
// unknown here. Hidden from the help, which is about the program's options.
const char* const qtOptionsWithValue[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",     "geometry",           "qmljsdebugger"};
const char* const qtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The options are kept beside the parser because parse() queries isSet() with the same objects.
// Their descriptions are translated during construction, so translations must be installed before
// a Parser is made.
struct Parser
{
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QCoreApplication::translate("Options", "Show this help and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QCoreApplication::translate("Options", "Show the version and exit.")};
    QCommandLineOption autoStart{
        QStringLiteral("auto-start"),
        QCoreApplication::translate("Options", "Sign in every stored workspace at start-up, as at logon.")};
    QCommandLineOption quit{QStringLiteral("quit"),
                            QCoreApplication::translate("Options",
                                                        "Ask the running copy to quit, as the tray menu's "
                                                        "Quit does, and wait up to 10 s for it to end.")};

    Parser()
    {
        parser.setApplicationDescription(QCoreApplication::translate(
            "Options", "Halvik sits in the system tray and connects your robots to Halvik workspaces."));
        // Qt's own options are single-dash words ("-platform xcb").
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(autoStart);
        parser.addOption(quit);
        for (const char* name : qtOptionsWithValue) {
            // The value name makes the option take an argument: in "-platform xcb", "xcb" belongs
            // to the option. Without it "xcb" would count as a positional argument and parse()
            // would fail.
            QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
        for (const char* name : qtFlags) {
            QCommandLineOption option(QString::fromLatin1(name));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }
};

// Keeps what follows the last slash: "/opt/bin/halvik-tray" gives "halvik-tray", and a name
// without a slash stays whole.
QString programName(const QStringList& arguments)
{
    return arguments.isEmpty() ? QStringLiteral("halvik-tray")
                               : arguments.first().section(QLatin1Char('/'), -1);
}

QString helpText(QCommandLineParser& parser, const QStringList& arguments)
{
    // The usage line names the program as the running application was
    // started (a full path, or a test's name); say it by its file name.
    QString text = parser.helpText();
    // Qt builds the usage line from the live application's first argument, not from the list given
    // to parse(), so that is the text to search for; without an application Qt writes this
    // placeholder.
    const QString started = QCoreApplication::instance() && !QCoreApplication::arguments().isEmpty()
                                ? QCoreApplication::arguments().constFirst()
                                : QStringLiteral("<executable_name>");
    const int at = text.indexOf(started);
    if (at >= 0)
        text.replace(at, started.size(), programName(arguments));
    return text;
}

} // namespace

Result parse(const QStringList& arguments)
{
    Parser p;
    Result result;
    // QCommandLineParser::parse() only reports a failure, whereas process() would print and end
    // the program itself.
    if (!p.parser.parse(arguments)) {
        result.action = Result::Fail;
        result.text = programName(arguments) + QStringLiteral(": ") + p.parser.errorText() +
                      QLatin1Char('\n') + helpText(p.parser, arguments);
        return result;
    }
    if (!p.parser.positionalArguments().isEmpty()) {
        result.action = Result::Fail;
        result.text = programName(arguments) + QStringLiteral(": ") +
                      QCoreApplication::translate("Options", "Unexpected argument '%1'.")
                          .arg(p.parser.positionalArguments().first()) +
                      QLatin1Char('\n') + helpText(p.parser, arguments);
        return result;
    }
    // Errors have returned by now, so an unknown option beside --help still fails. With both -h
    // and -v, help wins.
    if (p.parser.isSet(p.help)) {
        result.action = Result::ShowHelp;
        result.text = helpText(p.parser, arguments);
    } else if (p.parser.isSet(p.version)) {
        result.action = Result::ShowVersion;
        result.text = programName(arguments) + QLatin1Char(' ') + halvik::versionText + QLatin1Char('\n');
    }
    // Filled in for help and version too, but handleCommandLine() passes on Run results only, so
    // "--help --quit" just prints the help.
    result.autoStart = p.parser.isSet(p.autoStart);
    result.quit = p.parser.isSet(p.quit);
    return result;
}

int exitCode(const Result& result)
{
    return result.action == Result::Fail ? 2 : 0;
}

std::optional<int> handleCommandLine(int argc, char* argv[], Result* parsed)
{
    // Lives outside the block to outlast the core application, which must be destroyed before the
    // caller makes its own: Qt allows one application object at a time.
    Result result;
    {
        // A core application reads the arguments as QApplication will and
        // carries the translations; it opens no display.
        QCoreApplication probe(argc, argv);
        translations::install();
        result = parse(QCoreApplication::arguments());
    }
    if (result.action == Result::Run) {
        if (parsed)
            *parsed = result;
        return std::nullopt;
    }
    FILE* out = result.action == Result::Fail ? stderr : stdout;
    std::fputs(result.text.toLocal8Bit().constData(), out);
    std::fflush(out);
    return exitCode(result);
}

} // namespace options
