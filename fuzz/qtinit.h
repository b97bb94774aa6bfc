#pragma once

// Every fuzz target runs the code under test inside a Qt application, with
// Qt's messages silenced so that they do not drown libFuzzer's own output.
// Included by exactly one source file of each target.

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}
