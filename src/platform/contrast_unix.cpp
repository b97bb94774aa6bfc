#include "platform/contrast.h"

#include <QProcess>
#include <QStandardPaths>

namespace platform {

void askHighContrast(QObject* context, std::function<void(bool)> answer)
{
    // The tool, not the library: a machine without GNOME's settings has
    // nothing to link against, and the answer is not needed at once.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (tool.isEmpty() || !context)
        return;
    auto* process = new QProcess(context);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, context,
                     [process, answer = std::move(answer)](int exitCode, QProcess::ExitStatus status) {
                         const QByteArray value = process->readAllStandardOutput().trimmed();
                         process->deleteLater();
                         if (status != QProcess::NormalExit || exitCode != 0)
                             return;
                         if (value == "true")
                             answer(true);
                         else if (value == "false")
                             answer(false);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start(tool, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.a11y.interface"),
                          QStringLiteral("high-contrast")});
}

} // namespace platform
