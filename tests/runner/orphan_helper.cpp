// Starts the lifetime guard, as the tray program does first, then a simulator
// through a ProcHandler; prints the child's process id, and the id of the
// child's own child when the child logs "grandchild PID", and waits to be
// killed. The test kills it and checks that nothing of the child's is left.
#include "platform/lifetimeguard.h"
#include "runner/prochandler.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    if (!platform::startLifetimeGuard())
        return 3;
    QCoreApplication app(argc, argv);
    ProcHandler handler(nullptr, 2);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HALVIK_SIM_SCENARIO"), QString::fromLocal8Bit(argv[2]));
    handler.process()->setProcessEnvironment(environment);
    QObject::connect(handler.process(), &QProcess::started, [&handler] {
        std::printf("%lld\n", static_cast<long long>(handler.processId()));
        std::fflush(stdout);
    });
    QObject::connect(&handler, &ProcHandler::receivedLog, [](QString, QString, QString msg) {
        if (msg.startsWith(QLatin1String("grandchild "))) {
            std::printf("%s\n", qPrintable(msg.mid(11)));
            std::fflush(stdout);
        }
    });
    handler.start(QString::fromLocal8Bit(argv[1]), {});
    return app.exec();
}
