// A stand-in for the robot runner and the agent, for tests and demonstrations.
// One program with two names; see README.md beside this file.
#include "sim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace sim {

namespace {
QString g_program;
}

QString programName()
{
    return g_program;
}

void writeOut(const std::string& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

void writeOut(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void writeErr(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

std::optional<std::string> readLine()
{
    std::string line;
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty())
        return std::nullopt;
    journal(QStringLiteral("stdin"), {{QStringLiteral("line"), QString::fromStdString(line)}});
    return line;
}

void journal(const QString& event, const QJsonObject& fields)
{
    const QString path = qEnvironmentVariable("HALVIK_SIM_JOURNAL");
    if (path.isEmpty())
        return;
    QJsonObject record = fields;
    record.insert(QStringLiteral("event"), event);
    record.insert(QStringLiteral("program"), g_program);
    record.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    // Append mode: several simulators may share one journal; each record is
    // one write of one line.
#ifdef Q_OS_WIN
    // Only a handle opened for appending alone appends atomically here;
    // QFile's Append seeks to the end and then writes.
    HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                                FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        ::WriteFile(file, line.constData(), static_cast<DWORD>(line.size()), &written, nullptr);
        ::CloseHandle(file);
    }
#else
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line);
#endif
}

void exitWith(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    journal(QStringLiteral("exit"), {{QStringLiteral("code"), code}});
    std::exit(code);
}

void crash()
{
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef Q_OS_UNIX
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
#elif defined(Q_OS_WIN)
    // The end an access violation brings, without the system's crash
    // handler and its dialog.
    ::TerminateProcess(::GetCurrentProcess(), 0xC0000005);
#endif
    std::abort();
}

void hang()
{
    std::fflush(stdout);
    for (;;)
        QThread::sleep(3600);
}

} // namespace sim

int main(int argc, char** argv)
{
    // The waiting helper a scenario's "grandchild" step starts on Windows.
    if (qEnvironmentVariableIsSet("HALVIK_SIM_HANG"))
        sim::hang();
#ifdef Q_OS_WIN
    // The bytes a scenario names, as they are: no CR added before each LF.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    // The name it was started under, not the file the link points to.
    sim::g_program = QFileInfo(QFile::decodeName(argv[0])).completeBaseName();
#ifdef Q_OS_UNIX
    // A reader that has gone away ends us at the next write, like a real runner.
    std::signal(SIGPIPE, SIG_DFL);
#endif
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    sim::journal(QStringLiteral("start"), {{QStringLiteral("args"), QJsonArray::fromStringList(arguments)}});

    const QString scenario = qEnvironmentVariable("HALVIK_SIM_SCENARIO");
    const int code = scenario.isEmpty() ? sim::runDemo(arguments) : sim::runScenario(scenario);
    sim::exitWith(code);
}
