/*
 * Builds the argument lists for the runner and the agent and finds both programs through
 * platform::findProgram(). Each argument is its own list item, so spaces in an identity or
 * workspace need no quoting here.
 */
#include "runner/commandline.h"

#include "platform/process.h"

QStringList runnerArguments(const QString& identity, const QString& workspace, bool lock, bool doNotAttach,
                            bool sendCrashDump)
{
    QStringList arguments{
        QStringLiteral("connect"), QStringLiteral("-i"),        identity, QStringLiteral("-w"), workspace,
        QStringLiteral("--stdin"), QStringLiteral("--remember")};
    // With lock and sendCrashDump on but doNotAttach off, the list ends in "--lock", "-s".
    if (lock)
        arguments << QStringLiteral("--lock");
    if (doNotAttach)
        arguments << QStringLiteral("-n");
    if (sendCrashDump)
        arguments << QStringLiteral("-s");
    return arguments;
}

QStringList agentArguments(const QString& identity, const QString& workspace)
{
    return {QStringLiteral("connect"), QStringLiteral("-i"), identity, QStringLiteral("-w"), workspace,
            QStringLiteral("--stdin")};
}

QString runnerProgram()
{
    return platform::findProgram(QStringLiteral("halvik-pavrel"));
}

QString agentProgram()
{
    return platform::findProgram(QStringLiteral("halvik-agent"));
}
