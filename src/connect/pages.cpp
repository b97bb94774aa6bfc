// A session and its four pages: sign-in, logs, no connected robots, offline
// robot. Each page is built once, when first needed, hidden, and put at the
// end of the window body.

#include "connect/connectdialog.h"
#include "connect/connectform.h"
#include "connect/logview.h"
#include "connect/pageforms.h"
#include "widgets/qbutton.h"
#include "widgets/qloadingbutton.h"
#include "widgets/treewidget.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>

#include <functional>
#include <utility>

namespace {

// Runs a function the first time a widget is shown, within the show, so
// that what it adds is painted with the widget. Ends with the widget, or
// with `context`.
class FirstShow : public QObject
{
public:
    FirstShow(QWidget* widget, QObject* context, std::function<void()> run)
        : QObject(widget), m_run(std::move(run))
    {
        widget->installEventFilter(this);
        connect(context, &QObject::destroyed, this, [this] { m_run = nullptr; });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && m_run) {
            watched->removeEventFilter(this);
            std::exchange(m_run, nullptr)();
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_run;
};

} // namespace

QWidget* ConnectDialog::newPage()
{
    // Built in place, hidden: a finished page moved into the window would
    // have every widget in it restyled for the window's style sheet.
    auto* page = new QWidget(this);
    page->hide();
    return page;
}

Session* ConnectDialog::createSession(Workspace* ws, RobotInfo* robot, QModelIndex itemIndex)
{
    auto* s = new Session(ws);
    s->itemIndex = itemIndex;
    s->robot = robot ? robot : new RobotInfo(QString(), QString());

    // A session of the same robot that is still registered is replaced; its
    // runner must not report into a record nobody reaches any more.
    if (Session* previous = ws->sessions.value(s->robot->id); previous && previous != s) {
        ws->sessions.remove(s->robot->id);
        releaseSession(previous);
    }
    ws->sessions.insert(s->robot->id, s);

    // A robot's log is kept from the start; every other page is built when
    // it is first shown: a connected robot never shows its offline page nor
    // the page for no connected robots, and a start with many stored
    // workspaces builds only the pages it shows. A sign-in session's logs
    // page waits for its runner's first line. A null currentPage stands for
    // the sign-in form (see ensureConnectPage).
    if (robot)
        ensureLogsPage(s);
    return s;
}

QWidget* ConnectDialog::ensureLogsPage(Session* s)
{
    if (!s->logsPage) {
        s->logsPage = buildLogsPage(s);
        ui->inner_h_layout_2->addWidget(s->logsPage);
    }
    return s->logsPage;
}

QWidget* ConnectDialog::ensureNoRobotsPage(Session* s)
{
    if (!s->noRobotsPage) {
        s->noRobotsPage = buildNoRobotsPage();
        ui->inner_h_layout_2->addWidget(s->noRobotsPage);
    }
    return s->noRobotsPage;
}

QWidget* ConnectDialog::ensureOfflinePage(Session* s)
{
    if (!s->offlinePage) {
        s->offlinePage = buildOfflinePage(s);
        ui->inner_h_layout_2->addWidget(s->offlinePage);
    }
    return s->offlinePage;
}

QWidget* ConnectDialog::ensureConnectPage(Session* s)
{
    if (s->connectPage)
        return s->connectPage;
    s->connectPage = buildConnectPage(s);
    ui->inner_h_layout_2->addWidget(s->connectPage);
    if (!s->currentPage)
        s->currentPage = s->connectPage;

    // Each filled field re-checks the form (an empty one needs no check: the
    // form starts invalid).
    setFormValues(s, std::exchange(s->pendingForm, LoginInfo()));
    return s->connectPage;
}

LoginInfo ConnectDialog::formValues(const Session* s) const
{
    if (!s->connectPage)
        return s->pendingForm;
    return LoginInfo(s->workspaceEdit->text(), s->usernameEdit->text(), s->passwordEdit->text());
}

void ConnectDialog::setFormValues(Session* s, const LoginInfo& values)
{
    if (!s->connectPage) {
        s->pendingForm = values;
        return;
    }
    // The fields' length limit is for typing: a longer stored value is taken
    // whole, never cut, or the runner would get another one than was stored.
    const auto fill = [](QLineEdit* edit, const QString& text) {
        if (text.size() > edit->maxLength())
            edit->setMaxLength(int(text.size()));
        edit->setText(text);
    };
    fill(s->workspaceEdit, values.workspace);
    fill(s->usernameEdit, values.identity);
    fill(s->passwordEdit, values.password);
}

QWidget* ConnectDialog::buildConnectPage(Session* s)
{
    QWidget* page = newPage();
    ConnectPageForm form;
    form.setupUi(page, regularFont);
    s->workspaceEdit = form.workspaceEdit;
    s->usernameEdit = form.usernameEdit;
    s->passwordEdit = form.passwordEdit;
    s->signInButton = form.signInButton;

    // Every edit re-checks the form; Return in any field submits it.
    for (QLineEdit* edit : {s->workspaceEdit, s->usernameEdit, s->passwordEdit}) {
        connect(edit, &QLineEdit::textChanged, edit, [this, s, edit] { validateSignIn(s, edit); });
        connect(edit, &QLineEdit::returnPressed, s->workspaceEdit, [this] { submitSignIn(); });
    }
    // The button signs in what Return would: a bare workspace name is
    // completed with the service's domain first.
    connect(s->signInButton, &QPushButton::clicked, anchor(s), [this, s] {
        completeWorkspaceAddress(s);
        handleConnect(s, QString());
    });
    return page;
}

LogView* ConnectDialog::ensureLogView(Session* s)
{
    ensureLogsPage(s);
    return logViewOf(s);
}

QWidget* ConnectDialog::buildLogsPage(Session* s)
{
    QWidget* page = newPage();
    LogsPageForm form;
    form.setupUi(page, s->robot ? tr("Log of %1").arg(s->robot->name) : tr("Log"), regularFont);
    s->logView = form.logView;

    // The toolbar costs more than the view while its log is off the screen:
    // it is added when the page is first shown.
    new FirstShow(page, anchor(s), [this, s] { ensureLogsToolbar(s); });
    return page;
}

void ConnectDialog::ensureLogsToolbar(Session* s)
{
    QWidget* page = s->logsPage;
    if (!page || page->findChild<QWidget*>(QStringLiteral("toolbar_widget"), Qt::FindDirectChildrenOnly))
        return;
    LogsToolbarForm form;
    form.setupUi(page, s->robot->name, regularFont, semiBoldFont);
    QLineEdit* search = form.search;
    // Typed text leaves the empty field's colour behind.
    connect(search, &QLineEdit::textChanged, search, [search] { restyle(search); });

    QObject* context = anchor(s);
    connect(form.wordMatch, &QAbstractButton::toggled, context,
            [s](bool checked) { s->wordMatch = checked; });
    connect(form.caseSensitive, &QAbstractButton::toggled, context,
            [s](bool checked) { s->caseSensitive = checked; });
    connect(search, &QLineEdit::returnPressed, context, [this, s, search] {
        searchLog(s, search);
        announceSearchHit(s, search->text());
    });
    connect(form.clearButton, &QPushButton::clicked, context, [this, s] { doClearLogs(s); });
    // Added to a page on the screen, it is shown with it at once.
    if (page->isVisible())
        form.toolbar->show();
}

QWidget* ConnectDialog::buildNoRobotsPage()
{
    QWidget* page = newPage();
    NoRobotsPageForm form;
    form.setupUi(page, regularFont);
    return page;
}

QWidget* ConnectDialog::buildOfflinePage(Session* s)
{
    QWidget* page = newPage();
    OfflinePageForm form;
    form.setupUi(page, regularFont, s->sendCrashDump, s->doNotAttach);

    QObject* context = anchor(s);
    connect(form.connectButton, &QPushButton::clicked, context, [this, s] {
        Workspace* ws = s->workspace;
        if (TreeItem* row = rowAt(ws, s->itemIndex))
            row->actConnect->activate(QAction::Trigger);
        // The button left the screen with its page: the log takes the keyboard.
        focusShownLog(ws);
    });
    connect(form.crashDump, &QAbstractButton::toggled, context,
            [s](bool checked) { s->sendCrashDump = checked; });
    connect(form.noAttach, &QAbstractButton::toggled, context,
            [s](bool checked) { s->doNotAttach = checked; });
    return page;
}
