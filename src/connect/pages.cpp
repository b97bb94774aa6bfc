// A session and its four pages: sign-in, logs, no connected robots, offline
// robot. Each page is built once, when first needed, hidden, and put at the
// end of the window body.

#include "app/globals.h"
#include "connect/accessibility.h"
#include "connect/connectdialog.h"
#include "connect/connectform.h"
#include "connect/logview.h"
#include "widgets/elided.h"
#include "widgets/images.h"
#include "widgets/plaintext.h"
#include "widgets/qbutton.h"
#include "widgets/qloadingbutton.h"
#include "widgets/treewidget.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <functional>
#include <utility>

namespace {

// The ring of a field with keyboard focus: the field's border, brighter and
// thicker, taken out of its padding so that the text stays where it is.
const char* const fieldFocusRing = "QLineEdit[keyboardFocus=\"true\"]{border: 2px solid #fff; padding: 3px;}";
const char* const checkFocusRing =
    "QCheckBox[keyboardFocus=\"true\"]{border: 2px solid #fff; border-radius: 4px;}";

QSpacerItem* verticalSpacer()
{
    return new QSpacerItem(1, 1, QSizePolicy::Fixed, QSizePolicy::Expanding);
}

QSpacerItem* horizontalSpacer()
{
    return new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Widgets are made with their final parent: one moved into the window later
// would be restyled for the window's style sheet a second time.

QLabel* logoLabel(QWidget* parent, const QString& styleSheet)
{
    auto* logo = new QLabel(parent);
    logo->setPixmap(halvik::widgets::sharpPixmap(QStringLiteral(":/images/halvik-logo-alt.png")));
    logo->setAlignment(Qt::AlignCenter);
    logo->setStyleSheet(styleSheet);
    halvik::a11y::setDecorative(logo);
    return logo;
}

QLabel* formLabel(QWidget* parent, const QString& text, const QFont& font, const QString& styleSheet)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(styleSheet);
    label->setAlignment(Qt::AlignRight);
    return label;
}

QLineEdit* formField(QWidget* parent, const QFont& font, const QString& placeholder,
                     const QString& styleSheet)
{
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(128);
    edit->setFont(font);
    edit->setPlaceholderText(placeholder);
    edit->setStyleSheet(styleSheet);
    return edit;
}

// A short line under a sign-in field that says why Sign In is not
// available yet; hidden while the field is fine.
QLabel* formHint(QWidget* parent, const QString& name, const QFont& font)
{
    auto* hint = new QLabel(parent);
    hint->setObjectName(name);
    hint->setFont(font);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #c0cdda; font-size: 0.9em; padding: 0px 4px; margin: 0px"));
    hint->hide();
    return hint;
}

QButton* searchToggle(const QString& icon, const QString& toolTip)
{
    auto* toggle = new QButton({QStringLiteral("transparent"), QStringLiteral("transparent"),
                                QStringLiteral("#36393f"), QStringLiteral("transparent")},
                               {QStringLiteral("#fff")}, {QStringLiteral("4px")},
                               QStringLiteral("transparent"), QStringLiteral("0px"), QStringLiteral("4px"),
                               QStringLiteral("0px"), QStringLiteral("0px"));
    toggle->setCheckable(true);
    toggle->setIcon(halvik::widgets::resourceIcon(icon));
    toggle->setToolTip(toolTip);
    toggle->setAccessibleName(toolTip);
    return toggle;
}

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
    page->setObjectName(QStringLiteral("connect_page"));
    page->setProperty("class", QStringLiteral("connect_widget"));
    // The password's mask is Poppins' own bullet. Poppins has no "\u25CF",
    // the style's default mask, which would be drawn in another face: one
    // found by a search through the system's fonts the first time a password
    // shows, on the way to the first window whenever a password is stored.
    // The page's sheet carries it because a field reads its mask from its
    // style when it is made, before a sheet of its own would apply.
    page->setStyleSheet(QStringLiteral("QWidget{background-color: #36393f; padding: 4px} "
                                       "QLineEdit{lineedit-password-character: 8226;}"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    grid->addLayout(column, 0, 0);

    column->addItem(verticalSpacer());
    column->addWidget(logoLabel(page, QStringLiteral("margin: 2px; margin-bottom: 32px;")));

    auto* row = new QHBoxLayout;
    row->addItem(horizontalSpacer());
    auto* form = new QFormLayout;
    form->setVerticalSpacing(12);
    form->setHorizontalSpacing(24);

    const QString editStyle =
        QStringLiteral("QLineEdit{font-size: 1em; color: #fff; background-color: #40444b; padding: 4px; "
                       "border: 1px solid #32353b; border-radius: 4px;  min-width: 180px;} "
                       "QLineEdit[text=\"\"]{color: #c0cdda}") +
        QLatin1String(fieldFocusRing);

    s->workspaceEdit = formField(
        page, regularFont, tr("Enter your workspace"),
        QStringLiteral(
            "QLineEdit{font-size: 1em; color: #fff; background-color: #40444b; padding: 4px; border: "
            "1px solid #32353b; border-radius: 4px;  min-width: 180px;} QToolTip { background: "
            "#2f3136; color: #ecf2f5; padding: 2px; border: 1px solid #202225; } "
            "QLineEdit[text=\"\"]{color: #c0cdda } ") +
            QLatin1String(fieldFocusRing));
    s->workspaceEdit->setObjectName(QStringLiteral("workspace_edit"));
    s->workspaceEdit->setAccessibleName(tr("Workspace"));
    s->workspaceEdit->setToolTip(tr("your_workspace.") + halvik::serviceDomain());
    form->addRow(
        formLabel(page, tr("Workspace"), regularFont,
                  QStringLiteral("color: #fff; font-size: 1.1em; min-width: 96px; margin-top: 0px;")),
        s->workspaceEdit);
    form->addRow(nullptr, formHint(page, QStringLiteral("workspace_hint"), regularFont));

    const QString labelStyle =
        QStringLiteral("color: #fff; font-size: 1.1em; min-width: 96px; margin-top: 0px");
    s->usernameEdit = formField(
        page, regularFont, tr("Enter your email"),
        QStringLiteral(
            "QLineEdit{ font-size: 1em; color: #fff; background-color: #40444b; padding: 4px; border: "
            "1px solid #32353b; border-radius: 4px; min-width: 180px;} QLineEdit[text=\"\"]{color: "
            "#c0cdda} ") +
            QLatin1String(fieldFocusRing));
    s->usernameEdit->setObjectName(QStringLiteral("username_edit"));
    s->usernameEdit->setAccessibleName(tr("Username"));
    form->addRow(formLabel(page, tr("Username"), regularFont, labelStyle), s->usernameEdit);
    form->addRow(nullptr, formHint(page, QStringLiteral("username_hint"), regularFont));

    s->passwordEdit = formField(page, regularFont, tr("Enter your password"), editStyle);
    s->passwordEdit->setObjectName(QStringLiteral("password_edit"));
    s->passwordEdit->setAccessibleName(tr("Password"));
    s->passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(formLabel(page, tr("Password"), regularFont, labelStyle), s->passwordEdit);
    form->addRow(nullptr, formHint(page, QStringLiteral("password_hint"), regularFont));

    auto* buttonBox = new QWidget(page);
    buttonBox->setMinimumHeight(64);
    auto* buttonRow = new QHBoxLayout(buttonBox);
    buttonRow->setSpacing(0);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addItem(horizontalSpacer());
    s->signInButton =
        new QLoadingButton({QStringLiteral("#8e9297"), QStringLiteral("#3ba55d"), QStringLiteral("#328c4f"),
                            QStringLiteral("#45bf6c")},
                           {QStringLiteral("#36393f"), QStringLiteral("#ecf2f5")}, {QStringLiteral("6px")},
                           QStringLiteral("transparent"), QStringLiteral("0px"), QStringLiteral("8px 16px"),
                           QStringLiteral("64px"), QStringLiteral("0px"), buttonBox);
    s->signInButton->setObjectName(QStringLiteral("sign_in_button"));
    s->signInButton->setText(tr("Sign In"));
    s->signInButton->setAccessibleName(tr("Sign In"));
    s->signInButton->setEnabled(false);
    s->signInButton->setMovie(QStringLiteral(":/images/loading.gif"));
    buttonRow->addWidget(s->signInButton);
    form->addRow(new QLabel(page), buttonBox);

    row->addLayout(form);
    row->addItem(horizontalSpacer());
    column->addLayout(row);
    column->addItem(verticalSpacer());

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
    page->setObjectName(QStringLiteral("logs_page"));
    page->setStyleSheet(QStringLiteral("background-color: #36393f"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);

    auto* view = new LogView(page);
    view->setObjectName(QStringLiteral("log_view"));
    view->setReadOnly(true);
    // Read only, with a caret: arrows, Page Up/Down and Ctrl+Home/End move
    // through the log, Shift selects, and a screen reader reads the line
    // the caret is on.
    view->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    view->setAccessibleName(s->robot ? tr("Log of %1").arg(s->robot->name) : tr("Log"));
    view->setFont(regularFont);
    // The view's declarations apply to its scroll bars too; the focus ring,
    // inside the padding, to the view alone.
    view->setStyleSheet(QStringLiteral(
        "* {font-size: 1.1em; background-color: #36393f; color: #fff; margin: 0px; "
        "padding: 8px; selection-background-color: #c0cdda; selection-color: #fff; border: 0; } "
        "QPlainTextEdit[keyboardFocus=\"true\"]{border: 2px solid #fff; padding: 6px;}"));
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    s->logView = view;
    column->addWidget(view);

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
    auto* toolbar = new QWidget(page);
    toolbar->setObjectName(QStringLiteral("toolbar_widget"));
    toolbar->setStyleSheet(QStringLiteral(
        "QWidget{background-color: #36393f;} QWidget#toolbar_widget{border-bottom: 1px solid #202225;}"));
    toolbar->setFixedHeight(48);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setAlignment(Qt::AlignLeft);
    bar->setSpacing(8);
    bar->setContentsMargins(16, 8, 16, 8);

    auto* robotIcon = new QLabel(toolbar);
    robotIcon->setPixmap(halvik::widgets::sharpPixmap(QStringLiteral(":/images/robot_icon.png")));
    halvik::a11y::setDecorative(robotIcon);
    bar->addWidget(robotIcon);
    auto* robotName = new ElidedLabel(toolbar);
    halvik::widgets::setPlainText(robotName, s->robot->name);
    robotName->setObjectName(QStringLiteral("robot_name"));
    robotName->setFont(semiBoldFont);
    robotName->setStyleSheet(QStringLiteral("color: #fff; font-size: 1em;"));
    bar->addWidget(robotName);
    bar->addItem(horizontalSpacer());

    auto* search = new QLineEdit(toolbar);
    search->setObjectName(QStringLiteral("search_edit"));
    search->setAccessibleName(tr("Search"));
    search->setFont(regularFont);
    search->setPlaceholderText(tr("Search"));
    search->setStyleSheet(QStringLiteral(
        "QLineEdit{color: #fff; background-color: #40444b; padding: 4px; border: 0; font-size: "
        "1em; min-width: 120px; max-width: 180px;} QLineEdit[text=\"\"]{color: #c0cdda} "
        "QLineEdit[keyboardFocus=\"true\"]{border: 2px solid #fff; padding: 2px;}"));
    // Typed text leaves the empty field's colour behind.
    connect(search, &QLineEdit::textChanged, search, [search] { restyle(search); });
    search->addAction(halvik::widgets::resourceIcon(QStringLiteral(":/images/search_icon.png")),
                      QLineEdit::LeadingPosition);
    QButton* wordMatch = searchToggle(QStringLiteral(":/images/match.png"), tr("Word match"));
    wordMatch->setObjectName(QStringLiteral("word_match"));
    auto* wordAction = new QWidgetAction(search);
    wordAction->setDefaultWidget(wordMatch);
    search->addAction(wordAction, QLineEdit::TrailingPosition);
    QButton* caseSensitive = searchToggle(QStringLiteral(":/images/case.png"), tr("Case sensitive"));
    caseSensitive->setObjectName(QStringLiteral("case_sensitive"));
    auto* caseAction = new QWidgetAction(search);
    caseAction->setDefaultWidget(caseSensitive);
    search->addAction(caseAction, QLineEdit::TrailingPosition);
    bar->addWidget(search);

    auto* clearButton = new QButton({QStringLiteral("transparent"), QStringLiteral("transparent"),
                                     QStringLiteral("#40444b"), QStringLiteral("#40444b")},
                                    {QStringLiteral("#fff")}, {QStringLiteral("4px")},
                                    QStringLiteral("#2f3136"), QStringLiteral("0px"), QStringLiteral("4px"),
                                    QStringLiteral("0px"), QStringLiteral("0px"), toolbar);
    clearButton->setObjectName(QStringLiteral("clear_logs"));
    clearButton->setIcon(halvik::widgets::resourceIcon(QStringLiteral(":/images/trash_icon.png")));
    clearButton->setToolTip(tr("Clear Logs"));
    clearButton->setAccessibleName(tr("Clear Logs"));
    bar->addWidget(clearButton);
    // The toggles sit at the field's end, the last one added leftmost: Tab
    // goes through them left to right.
    QWidget::setTabOrder(search, caseSensitive);
    QWidget::setTabOrder(caseSensitive, wordMatch);
    QWidget::setTabOrder(wordMatch, clearButton);
    static_cast<QBoxLayout*>(page->layout())->insertWidget(0, toolbar);

    QObject* context = anchor(s);
    connect(wordMatch, &QAbstractButton::toggled, context, [s](bool checked) { s->wordMatch = checked; });
    connect(caseSensitive, &QAbstractButton::toggled, context,
            [s](bool checked) { s->caseSensitive = checked; });
    connect(search, &QLineEdit::returnPressed, context, [this, s, search] {
        searchLog(s, search);
        announceSearchHit(s, search->text());
    });
    connect(clearButton, &QPushButton::clicked, context, [this, s] { doClearLogs(s); });
    // Added to a page on the screen, it is shown with it at once.
    if (page->isVisible())
        toolbar->show();
}

QWidget* ConnectDialog::buildNoRobotsPage()
{
    QWidget* page = newPage();
    page->setObjectName(QStringLiteral("no_robots_page"));
    page->setStyleSheet(QStringLiteral("background-color: #36393f"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addItem(verticalSpacer());
    column->addWidget(logoLabel(page, QStringLiteral("margin: 0; margin-bottom: 24px;")));
    auto* text = new QLabel(tr("There are no robots connected."), page);
    text->setFont(regularFont);
    text->setStyleSheet(QStringLiteral("color: #fff; font-size: 1em;"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addItem(verticalSpacer());
    return page;
}

QWidget* ConnectDialog::buildOfflinePage(Session* s)
{
    QWidget* page = newPage();
    page->setObjectName(QStringLiteral("offline_page"));
    page->setStyleSheet(QStringLiteral("background-color: #36393f"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addItem(verticalSpacer());

    auto* picture = new QLabel(page);
    picture->setPixmap(
        halvik::widgets::sharpPixmap(QStringLiteral(":/images/robot_offline.png"), QSize(72, 121)));
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("margin: 0; margin-bottom: 36px;"));
    halvik::a11y::setDecorative(picture);
    column->addWidget(picture);

    auto* text =
        new QLabel(tr("This robot is currently offline.\nPlease connect it or select another one."), page);
    text->setWordWrap(true);
    text->setFont(regularFont);
    text->setStyleSheet(QStringLiteral("color: #fff; font-size: 1em; margin-bottom: 12px;"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);

    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->setAlignment(Qt::AlignHCenter);
    auto* connectButton =
        new QButton({QStringLiteral("#c0cdda"), QStringLiteral("#3ba55d"), QStringLiteral("#328c4f"),
                     QStringLiteral("#45bf6c")},
                    {QStringLiteral("#8e9297"), QStringLiteral("#ecf2f5")}, {QStringLiteral("6px")},
                    QStringLiteral("transparent"), QStringLiteral("0px"), QStringLiteral("8px 16px"),
                    QStringLiteral("64px"), QStringLiteral("0px"), page);
    connectButton->setObjectName(QStringLiteral("offline_connect"));
    connectButton->setText(tr("Connect"));
    connectButton->setMaximumWidth(240);
    buttonColumn->addWidget(connectButton);
    column->addLayout(buttonColumn);
    column->addItem(verticalSpacer());

    auto* crashDump = new QCheckBox(tr("Send crash dump report"), page);
    crashDump->setObjectName(QStringLiteral("send_crash_dump"));
    crashDump->setToolTip(tr("Help us resolve issues when robot crashes"));
    crashDump->setStyleSheet(
        QStringLiteral("* {color: #BEBEBE; font-size: 12px; margin-top: 64px; margin-left: 16px} ") +
        QLatin1String(checkFocusRing));
    crashDump->setChecked(s->sendCrashDump);
    column->addWidget(crashDump);

    auto* noAttach = new QCheckBox(tr("Do not attach to designer"), page);
    noAttach->setObjectName(QStringLiteral("do_not_attach"));
    noAttach->setToolTip(
        tr("You won't see the debug messages and the node colorings in the Flow Designer but "
           "robot speed will not be throttled"));
    noAttach->setStyleSheet(
        QStringLiteral(
            "* {color: #BEBEBE; font-size: 12px; margin-bottom: 16px; margin-top: 8px; margin-left: 16px} ") +
        QLatin1String(checkFocusRing));
    noAttach->setChecked(s->doNotAttach);
    column->addWidget(noAttach);

    QObject* context = anchor(s);
    connect(connectButton, &QPushButton::clicked, context, [this, s] {
        Workspace* ws = s->workspace;
        if (TreeItem* row = rowAt(ws, s->itemIndex))
            row->actConnect->activate(QAction::Trigger);
        // The button left the screen with its page: the log takes the keyboard.
        focusShownLog(ws);
    });
    connect(crashDump, &QAbstractButton::toggled, context, [s](bool checked) { s->sendCrashDump = checked; });
    connect(noAttach, &QAbstractButton::toggled, context, [s](bool checked) { s->doNotAttach = checked; });
    return page;
}
