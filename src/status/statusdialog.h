#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class StatusDialog;
}

// A compact window for one robot connection: its state, its log, and buttons
// to disconnect, open the log folder, clear the log and hide the window.
class StatusDialog : public QDialog
{
    Q_OBJECT
public:
    enum Status
    {
        Connecting = 1,
        Disconnected = 2,
        Connected = 3,
        Failed = 4,
        RunningFlow = 5,
        Idle = 6,
        WaitingInput = 7,
        WaitingSelection = 8,
    };
    Q_ENUM(Status)

    // The log keeps this many of its newest lines.
    static constexpr int maxLogLines = 8192;

    explicit StatusDialog(QWidget* parent = nullptr);
    ~StatusDialog() override;

Q_SIGNALS:
    void disconnected();
    void connected();

public Q_SLOTS:
    void handleLog(const QString& time, const QString& level, const QString& msg);
    void handleStatusChange(StatusDialog::Status status);
    void handleNameChange(const QString& name);
    void handleOpenLogs();

private Q_SLOTS:
    void handleDisconnect();
    void handleHide();
    void handleClear();

private:
    std::unique_ptr<Ui::StatusDialog> ui;
    bool connectedOnce = false;
};
