// Entry of halvik-bench: picks the subcommand named by the first argument.
#include "bench.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace bench {

namespace {

// Subcommands enter a shared name-to-entry map through Registration constructors, which have to
// run before main does its lookup. main finds the first argument there, creates the kind of Qt
// application object the entry asks for, and returns the command's result as the exit status. A
// missing or unknown name prints the command list to stderr and exits with 2. The remaining
// functions are helpers for commands: results on stdout, medians, /proc status fields and numeric
// options.
struct Entry
{
    const char* summary;
    Command command;
    bool needsWidgets;
};

std::map<std::string, Entry>& registry()
{
    // Built on the first call, so a Registration constructed during static initialization finds
    // the map ready whatever the order of the source files.
    static std::map<std::string, Entry> commands;
    return commands;
}

int usage()
{
    std::fprintf(stderr, "usage: halvik-bench COMMAND [OPTIONS]\n\ncommands:\n");
    for (const auto& [name, entry] : registry())
        std::fprintf(stderr, "  %-10s %s\n", name.c_str(), entry.summary);
    return 2;
}

} // namespace

Registration::Registration(const char* name, const char* summary, Command command, bool needsWidgets)
{
    registry()[name] = Entry{summary, command, needsWidgets};
}

void print(const char* name, double value)
{
    std::printf("%s %.6g\n", name, value);
    std::fflush(stdout);
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    // For 1, 3, 5, 9 middle is 2 and the result is (3 + 5) / 2 = 4; for three values it is the one
    // at index 1.
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

qint64 statusKb(const char* field, qint64 pid)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The field is passed with its colon: "VmRSS:" on a line "VmRSS:   5120 kB" leaves "5120
        // kB", which gives 5120.
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

double option(const QStringList& arguments, const QString& name, double fallback)
{
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size())
        return fallback;
    bool ok = false;
    const double value = arguments.at(at + 1).toDouble(&ok);
    return ok ? value : fallback;
}

} // namespace bench

int main(int argc, char** argv)
{
    const auto& commands = bench::registry();
    const auto found = argc > 1 ? commands.find(argv[1]) : commands.end();
    if (found == commands.end())
        return bench::usage();

    std::unique_ptr<QCoreApplication> app;
    if (found->second.needsWidgets) {
        // Has to be set before QApplication is constructed, which picks its platform then; a value
        // already in the environment wins.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QStringList arguments = app->arguments();
    arguments.remove(0, 2);
    return found->second.command(arguments);
}
