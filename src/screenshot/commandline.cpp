/*
 * Settles the command line before any display connection is opened, so that help, version and
 * errors work without a screen. handleCommandLine drives the rest: under a short-lived core
 * application it loads translations, parses the arguments into a Result, then prints that text and
 * turns it into an exit status, or returns no value when the program should go on. Translations
 * have to be installed before parsing, because the messages are translated as the Result is built.
 * They go away with that application, so a later one needs its own installation.
 */
#include "screenshot/commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

namespace screenshotcli {

namespace {

const char* const version = "v" HALVIK_VERSION;

// Options QApplication takes for itself; accepted here and left to it.
const char* const qtOptionsWithValue[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",     "geometry",           "qmljsdebugger"};
const char* const qtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

QString programName(const QStringList& arguments)
{
    // "/usr/bin/screenshot" gives "screenshot"; a name without a slash is kept whole.
    return arguments.isEmpty() ? QStringLiteral("screenshot")
                               : arguments.first().section(QLatin1Char('/'), -1);
}

// The usage line names the program as it was started; use its file name.
QString helpText(const QCommandLineParser& parser, const QString& name)
{
    QString text = parser.helpText();
    const QString started = QCoreApplication::instance() && !QCoreApplication::arguments().isEmpty()
                                ? QCoreApplication::arguments().constFirst()
                                : QStringLiteral("<executable_name>");
    // Only the first occurrence is replaced, which is the one in the usage line at the top.
    const int at = text.indexOf(started);
    if (at >= 0)
        text.replace(at, started.size(), name);
    return text;
}

} // namespace

Result parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "Options", "Counts down five seconds, captures the screen and lets you select a region of it.\n"
                   "The region is written to standard output as a Base64-encoded PNG image;\n"
                   "Escape ends the program without output."));
    // Qt's own options are written with one dash: "-platform" must be read as one name, not as the
    // letters p, l, a and so on. The price is that "-hv" is an unknown option, not -h with -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QCoreApplication::translate("Options", "Show this help and exit."));
    const QCommandLineOption showVersion(
        {QStringLiteral("v"), QStringLiteral("version")},
        QCoreApplication::translate("Options", "Show the version and exit."));
    parser.addOption(help);
    parser.addOption(showVersion);
    for (const char* name : qtOptionsWithValue) {
        // The value name makes the option consume the next argument. Without it, "offscreen" in
        // "-platform offscreen" would count as a positional argument and be refused.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : qtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    Result result;
    const QString name = programName(arguments);
    QString error;
    if (!parser.parse(arguments))
        error = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        error = QCoreApplication::translate("Options", "Unexpected argument '%1'.")
                    .arg(parser.positionalArguments().first());
    // An error outranks help, and help outranks version: "--help extra" fails with status 2. With
    // none of them, the result stays as it was initialised.
    if (!error.isEmpty()) {
        result.action = Result::Fail;
        result.text = name + QStringLiteral(": ") + error + QLatin1Char('\n') + helpText(parser, name);
    } else if (parser.isSet(help)) {
        result.action = Result::ShowHelp;
        result.text = helpText(parser, name);
    } else if (parser.isSet(showVersion)) {
        result.action = Result::ShowVersion;
        result.text = name + QLatin1Char(' ') + QLatin1String(version) + QLatin1Char('\n');
    }
    return result;
}

int exitCode(const Result& result)
{
    return result.action == Result::Fail ? 2 : 0;
}

// Returns the language of the loaded translation, or an empty string when the source texts stay in
// use.
QString installTranslations()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return {};
    // The first preferred language that is English or has a translation wins.
    for (const QString& language : QLocale::system().uiLanguages()) {
        // "de-AT" becomes "de_AT". A language Qt does not know becomes "C", which ends the search
        // just as English does.
        const QString locale = QLocale(language).name();
        if (locale.startsWith(QLatin1String("en")) || locale == QLatin1String("C"))
            return {};
        auto* own = new QTranslator(app);
        if (!own->load(QLocale(language), QStringLiteral("screenshot"), QStringLiteral("_"),
                       QStringLiteral(":/i18n"))) {
            // The application owns the translator, but would keep each failed candidate until its
            // own end.
            delete own;
            continue;
        }
        QCoreApplication::installTranslator(own);
        // Qt's own texts are optional: if their file is missing, the program's translation still
        // stands.
        auto* qt = new QTranslator(app);
        if (qt->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(qt);
        else
            delete qt;
        return own->language();
    }
    return {};
}

std::optional<int> handleCommandLine(int argc, char* argv[])
{
    Result result;
    {
        // Only one application object may exist at a time, so this one is confined to the block,
        // leaving the caller free to create its own. The result outlives it because it holds
        // finished strings.
        QCoreApplication probe(argc, argv); // no display connection
        installTranslations();
        result = parse(QCoreApplication::arguments());
    }
    if (result.action == Result::Run)
        return std::nullopt;
    FILE* out = result.action == Result::Fail ? stderr : stdout;
    std::fputs(result.text.toLocal8Bit().constData(), out);
    std::fflush(out);
    return exitCode(result);
}

} // namespace screenshotcli
