#pragma once

// The fixed widget trees of a session's pages, one form per page, in the
// manner of a designer form: setupUi() builds the tree into a page the window
// made (hidden, with its final parent) and keeps the widgets the window wires
// up. The window connects the signals; a form holds no state of a session.
//
// The texts are the window's: they are translated in its context.

#include <QCoreApplication>

class ElidedLabel;
class LogView;
class QButton;
class QCheckBox;
class QFont;
class QLineEdit;
class QLoadingButton;
class QString;
class QWidget;

// The sign-in page: workspace, username and password, each with the hint
// under it, and the Sign In button.
class ConnectPageForm
{
    Q_DECLARE_TR_FUNCTIONS(ConnectDialog)

public:
    QLineEdit* workspaceEdit = nullptr;
    QLineEdit* usernameEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLoadingButton* signInButton = nullptr;

    void setupUi(QWidget* page, const QFont& regularFont);
};

// A robot's logs page without its toolbar, which LogsToolbarForm adds when
// the page is first shown.
class LogsPageForm
{
public:
    LogView* logView = nullptr;

    void setupUi(QWidget* page, const QString& accessibleName, const QFont& regularFont);
};

// The toolbar over a robot's log: its name, the search field with its two
// toggles, and Clear Logs. setupUi() puts it first in the page's layout.
class LogsToolbarForm
{
    Q_DECLARE_TR_FUNCTIONS(ConnectDialog)

public:
    QWidget* toolbar = nullptr;
    ElidedLabel* robotName = nullptr;
    QLineEdit* search = nullptr;
    QButton* wordMatch = nullptr;
    QButton* caseSensitive = nullptr;
    QButton* clearButton = nullptr;

    void setupUi(QWidget* page, const QString& name, const QFont& regularFont, const QFont& semiBoldFont);
};

// The page of a workspace with no connected robots.
class NoRobotsPageForm
{
    Q_DECLARE_TR_FUNCTIONS(ConnectDialog)

public:
    void setupUi(QWidget* page, const QFont& regularFont);
};

// The page of an offline robot: Connect and the two options of its next run.
class OfflinePageForm
{
    Q_DECLARE_TR_FUNCTIONS(ConnectDialog)

public:
    QButton* connectButton = nullptr;
    QCheckBox* crashDump = nullptr;
    QCheckBox* noAttach = nullptr;

    void setupUi(QWidget* page, const QFont& regularFont, bool sendCrashDump, bool doNotAttach);
};
