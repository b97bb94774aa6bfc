// The workspace column: creating, showing, signing out and removing
// workspaces, the rows and busy state of loading them from the credentials
// file (WorkspaceListLoader decides what is added when), and the sign-in form.

#include "app/globals.h"
#include "connect/accessibility.h"
#include "connect/connectdialog.h"
#include "connect/connectform.h"
#include "connect/workspacelistloader.h"
#include "connect/workspacerow.h"
#include "runner/credentialstore.h"
#include "runner/credentialwriter.h"
#include "runner/prochandler.h"
#include "session/robotlifecycle.h"
#include "widgets/plaintext.h"
#include "widgets/qbutton.h"
#include "widgets/qgrip.h"
#include "widgets/qloadingbutton.h"
#include "widgets/treewidget.h"

#include <QAction>
#include <QBrush>
#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString menuStyle =
    QStringLiteral("QMenu::item{padding: 4px 8px;} QMenu::item:selected{background-color: #c0cdda}");

QWidget* selectionMarker(Workspace* ws)
{
    QLayoutItem* item = ws->rowLayout ? ws->rowLayout->itemAt(0) : nullptr;
    return item ? item->widget() : nullptr;
}

QWidget* workspaceButton(Workspace* ws)
{
    QLayoutItem* item = ws && ws->rowLayout ? ws->rowLayout->itemAt(1) : nullptr;
    return item ? item->widget() : nullptr;
}

// The width the selection marker takes in its row, with the row's spacing
// after it: held by a spacer until the marker is made.
constexpr int markerWidth = 6;

} // namespace

// A row's marker and badge stay hidden until their workspace is current or
// has unread messages, most of them for good: each is made the first time
// it is shown, not with every row.

void ConnectDialog::showRowMarker(Workspace* ws)
{
    if (!ws->rowLayout)
        return;
    QWidget* marker = selectionMarker(ws);
    if (!marker) {
        auto* button = new QPushButton(ws->rowWidget);
        button->setObjectName(QStringLiteral("selection_marker"));
        button->setFixedSize(markerWidth, 24);
        button->setFocusPolicy(Qt::NoFocus); // it only marks the shown workspace
        QSizePolicy policy = button->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
        button->setStyleSheet(QStringLiteral("background-color: #c0cdda; border-radius: 4px; "
                                             "border-top-left-radius: 0; border-bottom-left-radius: 0"));
        // It only marks the shown workspace, whose button says so itself.
        halvik::a11y::setDecorative(button);
        delete ws->rowLayout->takeAt(0);
        ws->rowLayout->insertWidget(0, button);
        marker = button;
    }
    marker->show();
}

void ConnectDialog::showRowBadge(Workspace* ws)
{
    if (!ws->rowWidget)
        return;
    if (!ws->badge) {
        ws->badge = new QLabel(ws->rowWidget);
        ws->badge->setObjectName(QStringLiteral("workspace_badge"));
        ws->badge->setFont(semiBoldFont);
        ws->badge->move(44, 24);
        ws->badge->setAlignment(Qt::AlignCenter);
        ws->badge->setStyleSheet(
            QStringLiteral("QLabel{font-size: 1.2em; background-color: #ff5341; border-radius: 9px; color: "
                           "#ecf2f5; max-width: 18px; max-height: 18px; position: absolute;} "
                           "QToolTip{background: #2f3136; color: #ecf2f5; padding: 2px; border: 1px solid "
                           "#202225;}"));
    }
    ws->badge->show();
}

Workspace* ConnectDialog::addConnect(int insertIndex)
{
    Workspace* ws = createWorkspace(ui->scroll_v_layout, insertIndex);
    ensureTree(ws);
    handleWSClicked(ws->uuid());
    // The new workspace's form is where its user goes next.
    if (Session* s = ws->sessions.value(QString())) {
        ensureConnectPage(s);
        if (s->workspaceEdit && isVisible())
            s->workspaceEdit->setFocus(Qt::OtherFocusReason);
    }
    announce(tr("Workspace added"));
    return ws;
}

QBoxLayout* ConnectDialog::columnOf(Workspace* ws) const
{
    QWidget* parent = ws->rowWidget ? ws->rowWidget->parentWidget() : nullptr;
    if (parent && parent != ui->scrollAreaWidgetContents_2) {
        if (auto* block = qobject_cast<QBoxLayout*>(parent->layout()))
            return block;
    }
    return ui->scroll_v_layout;
}

Workspace* ConnectDialog::createWorkspace(QBoxLayout* column, int insertIndex)
{
    auto* ws = new Workspace;
    const QString uuid = ws->uuid();
    workspaces.insert(uuid, ws);
    workspaceOrder.append(uuid);
    QObject* context = anchor(ws);

    ws->rowLayout = new QHBoxLayout;
    ws->rowLayout->setSpacing(8);
    ws->rowLayout->setContentsMargins(0, 0, 0, 0);
    // The row is made in place with its layout, so that its widgets are made
    // in it too (see ensureTree).
    ws->rowWidget = new QWidget(column->parentWidget());
    ws->rowWidget->setObjectName(QStringLiteral("workspace_row"));
    ws->rowWidget->setContentsMargins(0, 0, 0, 0);
    ws->rowWidget->setLayout(ws->rowLayout);

    auto* button =
        new QButton({QStringLiteral("#c0cdda"), QStringLiteral("#292b2f"), QStringLiteral("#2f3136"),
                     QStringLiteral("#292b2f")},
                    {QStringLiteral("#fff")}, {QStringLiteral("22px")}, QStringLiteral("transparent"),
                    QStringLiteral("0px 14px 0px 0px"), QStringLiteral("4px"), QStringLiteral("36px"),
                    QStringLiteral("%1px").arg(workspaceRowHeight), ws->rowWidget);
    button->setObjectName(QStringLiteral("workspace_button"));
    button->setText(tr("WS"));
    halvik::a11y::setWorkspaceButton(button, tr("New workspace"));

    // The actions live with the row; the menu that shows them is made on the
    // first right click: a long list would otherwise hold a window each.
    ws->signOutAction = new QAction(tr("Sign Out"), ws->rowWidget);
    ws->signOutAction->setIconVisibleInMenu(false);
    ws->signOutAction->setEnabled(false);
    // Sign Out takes this workspace's row away: it runs once the menu's own
    // event loop has returned, never underneath it.
    connect(
        ws->signOutAction, &QAction::triggered, context, [this, ws] { signOut(ws); }, Qt::QueuedConnection);
    ws->removeAction = new QAction(tr("Remove"), ws->rowWidget);
    ws->removeAction->setIconVisibleInMenu(false);
    connect(ws->removeAction, &QAction::triggered, context, [this, ws] { confirmRemove(ws); });

    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, context, [ws, button](const QPoint& point) {
        if (!ws->menu) {
            ws->menu = new QMenu;
            ws->menu->setStyleSheet(menuStyle);
            ws->menu->setProperty(halvik::widgets::windowMenuProperty, true);
            ws->menu->addAction(ws->signOutAction);
            ws->menu->addAction(ws->removeAction);
        }
        ws->menu->exec(button->mapToGlobal(point));
    });
    connect(button, &QPushButton::clicked, this, [this, uuid] { handleWSClicked(uuid); });

    // The selection marker's place: the marker itself is made when the
    // workspace is first current (showRowMarker). A spacer takes no spacing
    // after it, so it is as wide as the marker and that spacing together.
    ws->rowLayout->addSpacing(markerWidth + ws->rowLayout->spacing());
    ws->rowLayout->addWidget(button);

    // In the column itself just above the stretch and the version text, or
    // at the end of a block of rows.
    if (insertIndex == -1)
        insertIndex = column == ui->scroll_v_layout ? column->count() - 2 : column->count();
    column->insertWidget(insertIndex, ws->rowWidget);
    if (column != ui->scroll_v_layout &&
        (!listLoader || column->parentWidget() != listLoader->fillingBlock()))
        column->parentWidget()->show();

    // The unread badge is made when there is first something to count
    // (showRowBadge).

    // Its tree and pages are built when it is first shown or signs in.
    createSession(ws, nullptr, QModelIndex());
    return ws;
}

void ConnectDialog::ensureTree(Workspace* ws)
{
    if (ws->tree)
        return;
    QObject* context = anchor(ws);

    // The robot tree: a "ROBOTS" header that cannot be selected, and under it
    // the placeholder row the sign-in session belongs to. Trees and rows are
    // built in place, hidden, so that nothing is restyled for the window's
    // style sheet a second time when it is put there.
    ws->tree = new TreeWidget;
    ws->tree->setParent(ui->scrollAreaWidgetContents_4);
    ws->tree->hide();
    ws->tree->setObjectName(QStringLiteral("robot_tree"));
    ws->tree->setAccessibleName(tr("Robots"));
    ws->tree->setDragEnabled(false);
    // Looks first, rows after: restyling the tree would restyle its rows too.
    // Keyboard focus rings the tree and its current row; the scroll bar has
    // the log view's declarations, without which it is drawn in the
    // system's light frame on the dark column.
    ws->tree->setContentsMargins(8, 8, 8, 8);
    ws->tree->setIndentation(8);
    ws->tree->setHeaderHidden(true);
    ws->tree->setFont(semiBoldFont);
    ws->tree->setStyleSheet(QStringLiteral(
        "QTreeWidget{padding: 0px 12px; font-size: 1em; color: #fff; border: 0; outline: 0; "
        "selection-background-color: transparent;  selection-color: transparent; show-decoration-selected: "
        "1; background-color: transparent; qproperty-selectedBackground: #393c43; } "
        "QTreeWidget::item{padding: 6px; margin: 1px; outline: 0; border-radius: 4px} "
        "QTreeWidget::item::hover{background-color: #34373c;} "
        "QTreeWidget::item::selected{background-color: transparent;} "
        "QTreeWidget[keyboardFocus=\"true\"]{border: 2px solid #fff; padding: 0px 10px;} "
        "QTreeWidget[keyboardFocus=\"true\"]::item:focus{border: 1px solid #fff;} "
        "QScrollBar{font-size: 1.1em; background-color: #36393f; color: #fff; margin: 0px; padding: 8px; "
        "selection-background-color: #c0cdda; border: 0;} "));
    auto* header = new QTreeWidgetItem(ws->tree, 0);
    header->setFlags(header->flags() ^ Qt::ItemIsSelectable);
    auto* headerRow = new TreeHeader(tr("ROBOTS"));
    header->setData(0, Qt::AccessibleTextRole, headerRow->label->text());
    headerRow->setEnabled(false);
    ws->tree->setItemWidget(header, 0, headerRow);
    connect(headerRow, &TreeHeader::connectAction, context, [this, ws] { connectAll(ws); });
    connect(headerRow, &TreeHeader::disconnectAction, context, [this, ws] { disconnectAll(ws); });

    auto* placeholder = new QTreeWidgetItem(header, 0);
    header->setForeground(0, QBrush(QColor(QStringLiteral("#c0cdda"))));
    placeholder->setData(0, Qt::AccessibleTextRole, tr("No robots listed yet"));
    auto* placeholderRow = new TreeItem(tr("Connect"));
    placeholderRow->setEnabled(false);
    ws->tree->setItemWidget(placeholder, 0, placeholderRow);
    ws->tree->expandAll();

    ws->headerIndex = ws->tree->model()->index(0, 0);
    const QModelIndex placeholderIndex = ws->tree->model()->index(0, 0, ws->headerIndex);
    // The sign-in session belongs to the placeholder row.
    if (Session* signIn = ws->sessions.value(QString()))
        signIn->itemIndex = placeholderIndex;

    connect(ws->tree, &QTreeWidget::itemSelectionChanged, context, [this, ws] { robotSelectionChanged(ws); });
    connect(ws->tree, &TreeWidget::rowWidgetNeeded, context,
            [this, ws](QTreeWidgetItem* item) { buildRow(ws, item); });
    // Connect or Logs from the keyboard replaces the page: the log takes
    // the keyboard once it shows.
    // On a later turn: a menu that closes gives the keyboard back to the
    // tree first.
    connect(
        ws->tree, &TreeWidget::rowActedByKeyboard, context, [this, ws] { focusShownLog(ws); },
        Qt::QueuedConnection);
    ws->tree->selectionModel()->select(placeholderIndex, QItemSelectionModel::ClearAndSelect);

    ui->ws_v_layout->addWidget(ws->tree);
    if (ws == currentWorkspace)
        showTree(ws->tree);
}

Session* ConnectDialog::shownSession(Workspace* ws) const
{
    if (!ws)
        return nullptr;
    // After a disconnect currentRobotId may still name a robot whose session
    // is gone; the sign-in session stands in for it.
    if (Session* s = ws->sessions.value(ws->currentRobotId))
        return s;
    return ws->sessions.value(QString());
}

void ConnectDialog::handleWSClicked(QString uuid)
{
    Workspace* ws = workspaces.value(uuid);
    if (!ws)
        return;
    // The robot column shows only once signed in; until then the tree is
    // built when signing in starts.
    if (ws->loginInfo())
        ensureTree(ws);
    if (currentWorkspace) {
        if (QWidget* marker = selectionMarker(currentWorkspace))
            marker->hide();
        halvik::a11y::setWorkspaceShown(workspaceButton(currentWorkspace), false);
    }
    halvik::a11y::setWorkspaceShown(workspaceButton(ws), true);
    Session* s = shownSession(ws);

    showRowMarker(ws);
    ui->btn_workspace_name->setText(halvik::widgets::literalMnemonic(ws->name));

    showTree(ws->tree);
    if (s)
        setShownPage(s->currentPage ? s->currentPage : ensureConnectPage(s));
    currentWorkspace = ws;

    if (ws->badge) {
        ws->badge->setText(QString());
        ws->badge->setToolTip(QString());
        ws->badge->hide();
    }

    ui->tabBarWidget->setVisible(ws->loginInfo() != nullptr);

    if (s) {
        if (TreeItem* row = rowAt(ws, s->itemIndex))
            row->clearUnread();
    }
    // The page that had the keyboard may have left the screen.
    if (isVisible())
        focusNaturalPlace();
}

void ConnectDialog::nameWorkspaceButton(Workspace* ws)
{
    QWidget* button = workspaceButton(ws);
    if (!button)
        return;
    // Its face shows two letters; a screen reader says the whole name: the
    // signed-in name, else the stored address's first part.
    // (A workspace not signed in has only the record's placeholder name.)
    QString name = ws->signOutAction && ws->signOutAction->isEnabled() ? ws->name : QString();
    if (name.isEmpty() && !ws->storedAddress.isEmpty())
        name = ws->storedAddress.section(QLatin1Char('.'), 0, 0);
    halvik::a11y::setWorkspaceButton(button, name.isEmpty() ? tr("New workspace") : name);
}

void ConnectDialog::startLoadingWorkspaces(bool autoStart)
{
    // The loader decides which rows are made when; the window makes them
    // and shows that it is loading.
    WorkspaceListLoader::Window window;
    window.addRow = [this](const CredentialEntry& entry, QBoxLayout* column, qsizetype listIndex,
                           bool queueSignIn) {
        return addStoredWorkspace(entry, column, listIndex, queueSignIn)->rowWidget;
    };
    window.rowRoom = [this] {
        return rowRoom();
    };
    window.showLoading = [this](bool on) {
        setLoading(on);
    };
    window.finished = [this](bool none, bool keepShown) {
        finishLoading(none, keepShown);
    };
    listLoader = new WorkspaceListLoader(std::move(window), ui->scroll_v_layout, this);
    // The constructor asked the writer to read the file.
    listLoader->start(credentialWriter, autoStart, immediateReadBytes);
}

void ConnectDialog::loadWorkspaces(bool autoStart)
{
    listLoader->addNow(CredentialStore::readWorkspaces(), autoStart, false);
}

int ConnectDialog::rowRoom() const
{
    // The column is as high as the window less its title bar and the grips
    // above and below; the rows start below the "Add Workspace" button and
    // the column's spacing. The title bar and the button have the looks they
    // are shown with: both are made before the rows.
    const bool maximized = windowState() & Qt::WindowMaximized;
    int height = maximized && screen() ? screen()->availableGeometry().height() : this->height();
    if (QLayoutItem* title = ui->v_layout->itemAt(0); title && title->widget())
        height -= title->widget()->sizeHint().height();
    height -= 2 * QGrip::gripHeight;
    const int top = ui->gridLayout_7->contentsMargins().top() + addWorkspaceButton->sizeHint().height() +
                    ui->scroll_v_layout->spacing();
    return height - top;
}

Workspace* ConnectDialog::addStoredWorkspace(const CredentialEntry& entry, QBoxLayout* column,
                                             qsizetype listIndex, bool queueSignIn)
{
    Workspace* ws = createWorkspace(column, -1);
    if (listIndex >= 0)
        workspaceOrder.move(workspaceOrder.size() - 1, listIndex);
    setFormValues(ws->sessions.value(QString()), LoginInfo(entry.workspace, entry.identity, entry.password));
    ws->storedAddress = entry.workspace;
    ws->robots = entry.robots;
    nameWorkspaceButton(ws);
    if (queueSignIn)
        queuedSignIns.append(ws->uuid());
    return ws;
}

void ConnectDialog::finishLoading(bool none, bool keepShown)
{
    // The window always shows at least one workspace.
    if (none)
        createWorkspace(ui->scroll_v_layout, -1);
    // The last one is shown, unless one was picked while the list filled.
    if (!keepShown || !currentWorkspace)
        handleWSClicked(workspaceOrder.last());
    startQueuedSignIns();
}

void ConnectDialog::setLoading(bool on)
{
    setProperty("loading", on);
    if (addWorkspaceButton)
        addWorkspaceButton->setEnabled(!on);
    if (on) {
        if (!loadingPage) {
            loadingPage = newPage();
            loadingPage->setObjectName(QStringLiteral("loading_page"));
            loadingPage->setStyleSheet(QStringLiteral("background-color: #36393f"));
            auto* column = new QVBoxLayout(loadingPage);
            auto* text = new QLabel(tr("Loading your workspaces…"), loadingPage);
            text->setObjectName(QStringLiteral("loading_text"));
            text->setFont(regularFont);
            text->setStyleSheet(QStringLiteral("color: #fff; font-size: 1em;"));
            text->setAlignment(Qt::AlignCenter);
            column->addWidget(text);
            ui->inner_h_layout_2->addWidget(loadingPage);
        }
        setShownPage(loadingPage);
    } else if (loadingPage) {
        disposePage(loadingPage);
        loadingPage = nullptr;
    }
}

// The checks of one session's form. Each form's fields report to their own
// session, so a form filled while another workspace is shown is checked too.
// Sign In and Return follow the same rule: a bare workspace name counts as
// the address it is completed to; a field that keeps Sign In unavailable
// says why under it once something is typed in it.
void ConnectDialog::validateSignIn(Session* s, QLineEdit* edit)
{
    // The empty-text rule of the field's style sheet follows the new text.
    // A field not polished yet (a form filled before the window first shows)
    // takes its look from the text it has then: working it out now would
    // only be done twice.
    if (edit->testAttribute(Qt::WA_WState_Polished))
        restyle(edit);

    static const QRegularExpression workspacePattern(
        QStringLiteral("^[a-zA-Z0-9]+[a-zA-Z0-9_+-]*\\.[a-zA-Z]+[a-zA-Z0-9_+-]*(\\.*[a-zA-Z0-9])*$"));
    static const QRegularExpression userPattern(
        QStringLiteral("^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\\.[a-zA-Z0-9-.]+$"));

    if (edit == s->workspaceEdit)
        edit->setProperty("valid", workspacePattern.match(completedAddress(edit->text())).hasMatch());
    if (edit == s->usernameEdit)
        edit->setProperty("valid", userPattern.match(edit->text()).hasMatch());

    // A field whose "valid" was never set reads as invalid.
    const bool workspaceOk = s->workspaceEdit->property("valid").toBool();
    const bool usernameOk = s->usernameEdit->property("valid").toBool();
    const bool passwordOk = s->passwordEdit->text().length() >= minimumPasswordLength;
    s->signInButton->setEnabled(workspaceOk && usernameOk && passwordOk);

    auto hint = [s](QLineEdit* field, const char* name, bool ok, const QString& text) {
        const bool show = !ok && !field->text().isEmpty();
        if (QLabel* label =
                s->connectPage ? s->connectPage->findChild<QLabel*>(QLatin1String(name)) : nullptr) {
            label->setText(show ? text : QString());
            label->setVisible(show);
        }
        field->setAccessibleDescription(show ? text : QString());
    };
    hint(s->workspaceEdit, "workspace_hint", workspaceOk,
         tr("Enter your workspace's address, such as your_workspace.%1").arg(halvik::serviceDomain()));
    hint(s->usernameEdit, "username_hint", usernameOk, tr("Enter the e-mail address you sign in with."));
    hint(s->passwordEdit, "password_hint", passwordOk,
         tr("The password has at least %n characters.", nullptr, minimumPasswordLength));
}

QString ConnectDialog::completedAddress(const QString& text)
{
    // "acme" stands for "acme." followed by the service's domain; an empty
    // field becomes "." and the domain, which is not an address.
    if (text.contains(QLatin1Char('.')))
        return text;
    return QStringLiteral("%1.").arg(text) + halvik::serviceDomain();
}

void ConnectDialog::completeWorkspaceAddress(Session* s)
{
    const QString address = s->workspaceEdit->text();
    const QString completed = completedAddress(address);
    if (completed != address)
        s->workspaceEdit->setText(completed);
}

void ConnectDialog::submitSignIn()
{
    Session* s = shownSession(currentWorkspace);
    if (!s)
        return;
    ensureConnectPage(s);
    completeWorkspaceAddress(s);
    if (s->signInButton->isEnabled())
        s->signInButton->click();
}

void ConnectDialog::signOut(Workspace* ws)
{
    if (!workspaces.contains(ws->uuid()))
        return;
    if (QTreeWidgetItem* header = itemAt(ws, ws->headerIndex)) {
        if (QWidget* headerRow = ws->tree->itemWidget(header, 0))
            headerRow->setEnabled(false);
    }
    ws->signOutAction->setEnabled(false);
    ws->removeAction->setEnabled(true);

    const QList<Session*> sessions = ws->sessions.values();
    for (Session* s : sessions) {
        if (s->agent)
            s->agent->stop();
        if (s->isRobot() && s->connected) {
            TreeItem* row = rowAt(ws, s->itemIndex);
            if (row && row->actDisconnect->isEnabled())
                row->actDisconnect->activate(QAction::Trigger);
            else
                doDisconnect(s, false);
        }
    }
    ws->agentStarted = false;

    QBoxLayout* column = columnOf(ws);
    const int position = column->indexOf(ws->rowWidget);
    LoginInfo values;
    if (LoginInfo* info = ws->loginInfo())
        values = *info;
    else if (Session* s = ws->sessions.value(QString()))
        values = formValues(s);
    if (connectedWorkspaces.value(values.workspace) == ws)
        connectedWorkspaces.remove(values.workspace);

    const QString storedAddress = ws->storedAddress;
    removeWorkspace(ws, false);

    Workspace* fresh = createWorkspace(column, position);
    ensureTree(fresh);
    // The entry stays in the file; the fresh row stands for it.
    fresh->storedAddress = storedAddress;
    nameWorkspaceButton(fresh);
    handleWSClicked(fresh->uuid());
    setFormValues(fresh->sessions.value(QString()), values);
    // The menu was opened on the row now replaced: the new row's button.
    if (QWidget* button = workspaceButton(fresh); button && isVisible())
        button->setFocus(Qt::OtherFocusReason);
}

void ConnectDialog::confirmRemove(Workspace* ws)
{
    const QString uuid = ws->uuid();
    showConfirmDialog(
        DialogIcon::Warning, tr("Remove Workspace"),
        tr("Workspace credentials and vault secrets will be removed from your machine. Do you want "
           "to continue?"),
        [this, uuid](bool yes) {
            // The workspace may have gone while the question was open.
            Workspace* target = workspaces.value(uuid);
            if (!yes || !target)
                return;
            removeWorkspace(target, true);
            announce(tr("Workspace removed"));
            if (workspaceOrder.isEmpty()) {
                Workspace* fresh = addConnect(-1);
                handleWSClicked(fresh->uuid());
            }
            // The removed row had the keyboard: the shown workspace's button.
            if (QWidget* button = workspaceButton(currentWorkspace); button && isVisible())
                button->setFocus(Qt::OtherFocusReason);
        });
}

void ConnectDialog::removeWorkspace(Workspace* ws, bool deleteCredentials)
{
    workspaces.remove(ws->uuid());
    workspaceOrder.removeAll(ws->uuid());
    // The address map must never point at a destroyed workspace.
    for (auto it = connectedWorkspaces.begin(); it != connectedWorkspaces.end();) {
        if (it.value() == ws)
            it = connectedWorkspaces.erase(it);
        else
            ++it;
    }

    // The entry the workspace stands for, whatever its form says now: an
    // edited address could name another workspace's entry.
    if (deleteCredentials && !ws->storedAddress.isEmpty())
        credentialWriter->removeWorkspace(ws->storedAddress);

    // No runner or agent of this workspace is left running unseen, and none
    // can report into its records once they are gone.
    const QList<Session*> sessions = ws->sessions.values();
    QList<QWidget*> pages;
    for (Session* s : sessions) {
        retireHandlers(s, true);
        lifecycle->forgetWorkspace(ws->uuid());
        dropAnchor(s);
        pages << s->connectPage << s->logsPage << s->noRobotsPage << s->offlinePage;
    }
    disposeRetiredSessions(ws);

    currentWorkspace = nullptr;
    if (!workspaceOrder.isEmpty())
        handleWSClicked(workspaceOrder.first());

    QBoxLayout* column = columnOf(ws);
    ws->rowWidget->hide();
    column->removeWidget(ws->rowWidget);
    ws->rowWidget->setParent(nullptr);
    ws->rowWidget->deleteLater();
    // An empty block of rows would leave a gap in the column.
    if (column != ui->scroll_v_layout && column->count() == 0)
        column->parentWidget()->hide();

    if (ws->tree) {
        if (shownTree == ws->tree) {
            ws->tree->hide();
            shownTree = nullptr;
        }
        ws->tree->deleteLater();
    }
    for (QWidget* page : std::as_const(pages))
        disposePage(page);
    if (ws->menu)
        ws->menu->deleteLater();
    dropAnchor(ws);

    releaseWorkspaceRow(ws);
    delete ws;
}
