// Starts a hanging simulator through a ProcHandler, prints the child's process
// id and waits to be killed. The test kills it and checks that the child goes
// with it.
#include "runner/prochandler.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    ProcHandler handler(nullptr, 2);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HALVIK_SIM_SCENARIO"), QString::fromLocal8Bit(argv[2]));
    handler.process()->setProcessEnvironment(environment);
    QObject::connect(handler.process(), &QProcess::started, [&handler] {
        std::printf("%lld\n", static_cast<long long>(handler.processId()));
        std::fflush(stdout);
    });
    handler.start(QString::fromLocal8Bit(argv[1]), {});
    return app.exec();
}
