/*
 * Shows the state and log of one connection and turns button clicks into actions. Status changes
 * and log entries come in through slots that write straight to the form's widgets, so they must
 * run on the GUI thread. The statuses Connected and Failed are also passed on as signals, and the
 * Disconnect button sends the same signal as Failed. The flag connectedOnce links the two paths:
 * Connected sets it, the button clears it, and the waiting statuses choose their text by it.
 */
#include "status/statusdialog.h"

#include "app/globals.h"
#include "app/paths.h"
#include "ui_statusdialog.h"

#include <QDesktopServices>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

StatusDialog::StatusDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::StatusDialog>())
{
    ui->setupUi(this);
    setWindowTitle(tr("Halvik Connect") + QStringLiteral(" ( ") + QStringLiteral("acme.") +
                   halvik::serviceDomain() + QStringLiteral(" )"));

    connect(ui->disconnectButton, &QPushButton::clicked, this, &StatusDialog::handleDisconnect);
    connect(ui->hideButton, &QPushButton::clicked, this, &StatusDialog::handleHide);
    connect(ui->logsButton, &QPushButton::clicked, this, &StatusDialog::handleOpenLogs);
    connect(ui->clearButton, &QPushButton::clicked, this, &StatusDialog::handleClear);
}

// Defined here, where Ui::StatusDialog is a complete type, because the unique_ptr needs that to
// delete it.
StatusDialog::~StatusDialog() = default;

void StatusDialog::handleLog(const QString& time, const QString& level, const QString& msg)
{
    ui->logs->append(time + QLatin1Char(' ') + level.toUpper() + QLatin1Char(' ') + msg);

    // Drop the oldest lines from the top: each first block goes together with
    // the paragraph separator after it.
    QTextDocument* doc = ui->logs->document();
    // A loop, because a message with line breaks can add several blocks at once.
    while (doc->blockCount() > maxLogLines) {
        QTextCursor cursor(doc->begin());
        cursor.select(QTextCursor::BlockUnderCursor);
        // The first block has no separator before it, so the selection so far holds just its text.
        // Without this step an empty block would stay at the top, blockCount() would not fall and
        // the loop would not end.
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

void StatusDialog::handleStatusChange(StatusDialog::Status status)
{
    switch (status) {
    case Connecting:
        ui->statusLabel->setText(tr("Connecting"));
        break;
    case Disconnected:
        ui->statusLabel->setText(tr("Disconnected"));
        break;
    case Connected:
        connectedOnce = true;
        ui->statusLabel->setText(tr("Connected"));
        Q_EMIT connected();
        break;
    case Failed:
        ui->statusLabel->setText(tr("Failed"));
        Q_EMIT disconnected();
        break;
    case RunningFlow:
        ui->statusLabel->setText(tr("Running flow"));
        break;
    // Shows the same text as Connected, but neither emits connected() nor sets the flag.
    case Idle:
        ui->statusLabel->setText(tr("Connected"));
        break;
    // Before the first Connected a wait still counts as part of connecting: WaitingInput then
    // reads "Connecting", and after Connected it reads "Waiting Input".
    case WaitingInput:
        ui->statusLabel->setText(connectedOnce ? tr("Waiting Input") : tr("Connecting"));
        break;
    case WaitingSelection:
        ui->statusLabel->setText(connectedOnce ? tr("Waiting Selection") : tr("Connecting"));
        break;
    }
}

void StatusDialog::handleNameChange(const QString& name)
{
    setWindowTitle(windowTitle() + tr(" Robot: ") + name);
}

void StatusDialog::handleOpenLogs()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(halvik::paths::logsDir()));
}

void StatusDialog::handleDisconnect()
{
    // Makes the waiting statuses of the next connection read "Connecting" again.
    connectedOnce = false;
    ui->statusLabel->clear();
    Q_EMIT disconnected();
}

void StatusDialog::handleHide()
{
    hide();
}

void StatusDialog::handleClear()
{
    ui->logs->clear();
}
