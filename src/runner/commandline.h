#pragma once

#include <QString>
#include <QStringList>

// Command lines of the two outside programs the tray starts. The password never
// appears here; it goes to the child's standard input.

// "connect -i IDENTITY -w WORKSPACE --stdin --remember" followed, without gaps,
// by "--lock", "-n" and "-s" when the respective option is on.
QStringList runnerArguments(const QString& identity, const QString& workspace, bool lock, bool doNotAttach,
                            bool sendCrashDump);

// "connect -i IDENTITY -w WORKSPACE --stdin".
QStringList agentArguments(const QString& identity, const QString& workspace);

// The runner and the agent, looked up by bare file name: the tray program's own
// folder first, then PATH. When neither has it, the bare name, so that starting
// it fails the ordinary way.
QString runnerProgram();
QString agentProgram();
