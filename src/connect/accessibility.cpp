// What assistive technology (a screen reader, an on-screen keyboard) reads
// of the window beyond Qt's own interfaces, and the window's keyboard
// access: Tab order, where focus goes, the keyboard's context menu key,
// announcements.

#include "connect/accessibility.h"

#include "connect/connectdialog.h"
#include "connect/connectform.h"
#include "widgets/treewidget.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidgetItem>

#include <memory>

namespace halvik::a11y {

namespace {

QAccessible::UpdateHandler nextHandler = nullptr;
bool guardInstalled = false;

void forward(QAccessibleEvent* event)
{
    if (nextHandler) {
        nextHandler(event);
        return;
    }
    // QAccessible has already applied a table's model change to the table's
    // interface before calling the handler; passing the event through again
    // would apply it twice. The platform bridges of this Qt take nothing
    // else from it.
    if (event->type() == QAccessible::TableModelChanged)
        return;
    // Without a handler, QAccessible hands the event to the platform's
    // bridge: this one steps aside for the call.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(guardEvent);
}

} // namespace

void guardEvent(QAccessibleEvent* event)
{
    QObject* object = event->object();
    if (!isSecretField(object)) {
        forward(event);
        return;
    }
    std::unique_ptr<QAccessibleEvent> masked;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        const QString mask = maskOf(object, e->textInserted().size());
        if (!mask.isEmpty())
            masked = std::make_unique<QAccessibleTextInsertEvent>(object, e->changePosition(), mask);
        break;
    }
    case QAccessible::TextRemoved: {
        const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        const QString mask = maskOf(object, e->textRemoved().size());
        if (!mask.isEmpty())
            masked = std::make_unique<QAccessibleTextRemoveEvent>(object, e->changePosition(), mask);
        break;
    }
    case QAccessible::TextUpdated: {
        const auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        masked = std::make_unique<QAccessibleTextUpdateEvent>(object, e->changePosition(),
                                                              maskOf(object, e->textRemoved().size()),
                                                              maskOf(object, e->textInserted().size()));
        break;
    }
    case QAccessible::ValueChanged:
        // A value is the field's text: nothing of it goes out.
        return;
    default:
        // Caret, selection, focus and state events carry offsets, no text.
        forward(event);
        return;
    }
    if (!masked)
        return;
    masked->setChild(event->child());
    forward(masked.get());
}

namespace {

const char* const decorativeProperty = "halvikDecorative";
const char* const workspaceButtonProperty = "halvikWorkspaceButton";
const char* const shownProperty = "halvikShown";
const char* const announcerName = "announcer";

// Decoration and form placeholders: present to Qt, invisible and empty to
// assistive technology.
class DecorativeAccessible : public QAccessibleWidget
{
public:
    explicit DecorativeAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    QString text(QAccessible::Text) const override { return QString(); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// The window, with the context menu it has open (a popup, which Qt leaves
// out of the application's children) as its last child.
class WindowAccessible : public QAccessibleWidget
{
public:
    explicit WindowAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Dialog) {}

    int childCount() const override { return QAccessibleWidget::childCount() + (openMenu() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override
    {
        const int own = QAccessibleWidget::childCount();
        if (index < own)
            return QAccessibleWidget::child(index);
        QMenu* menu = openMenu();
        return index == own && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (QMenu* menu = openMenu(); menu && child && child->object() == menu)
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    static QMenu* openMenu()
    {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->property(halvik::widgets::windowMenuProperty).toBool() ? menu : nullptr;
    }
};

// A workspace's button: named by the workspace, and checked while its
// workspace is the one shown (the look marks that with a bar beside it).
class WorkspaceButtonAccessible : public QAccessibleWidget
{
public:
    explicit WorkspaceButtonAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const bool shown = widget()->property(shownProperty).toBool();
        s.checked = shown;
        s.selected = shown;
        s.selectable = true;
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction(), showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        auto* button = qobject_cast<QPushButton*>(widget());
        if (name == pressAction() && button) {
            button->click();
            return;
        }
        if (name == showMenuAction()) {
            const QPoint at = widget()->rect().center();
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, widget()->mapToGlobal(at));
            QCoreApplication::sendEvent(widget(), &menu);
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (widget->property(workspaceButtonProperty).toBool())
        return new WorkspaceButtonAccessible(widget);
    if (widget->property(decorativeProperty).toBool())
        return new DecorativeAccessible(widget);
    if (className == QLatin1String("QLabel") && widget->objectName() == QLatin1String(announcerName))
        return new QAccessibleWidget(widget, QAccessible::Notification);
    if (className == QLatin1String("ConnectDialog"))
        return new WindowAccessible(widget);
    // A resize grip is a grip, not a text to be read with the window.
    if (className == QLatin1String("QGrip"))
        return new QAccessibleWidget(widget, QAccessible::Grip);
    return nullptr;
}

// Interfaces are made on first use and kept; a widget asked for before it
// was marked (a label's text set as the form is built sends an event) gets
// its interface made again through the factories.
void remake(QWidget* widget)
{
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget)) {
        if (!dynamic_cast<DecorativeAccessible*>(iface) && !dynamic_cast<WindowAccessible*>(iface) &&
            !dynamic_cast<WorkspaceButtonAccessible*>(iface) && iface->role() != QAccessible::Notification)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }
}

} // namespace

void installPasswordGuard()
{
    if (guardInstalled)
        return;
    guardInstalled = true;
    nextHandler = QAccessible::installUpdateHandler(guardEvent);
}

bool passwordGuardInstalled()
{
    return guardInstalled;
}

bool isSecretField(const QObject* object)
{
    const auto* edit = qobject_cast<const QLineEdit*>(object);
    return edit && edit->echoMode() != QLineEdit::Normal;
}

QString maskOf(const QObject* field, qsizetype length)
{
    const auto* edit = qobject_cast<const QLineEdit*>(field);
    if (!edit || edit->echoMode() == QLineEdit::NoEcho || length <= 0)
        return QString();
    const int mask = edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit);
    return QString(length, mask > 0 ? QChar(mask) : QChar(u'*'));
}

void installFactories()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(factory);
}

void remakeInterface(QWidget* widget)
{
    remake(widget);
}

void setDecorative(QWidget* widget)
{
    if (!widget)
        return;
    widget->setProperty(decorativeProperty, true);
    widget->setFocusPolicy(Qt::NoFocus);
    remake(widget);
}

void setWorkspaceButton(QWidget* button, const QString& name)
{
    if (!button->property(workspaceButtonProperty).toBool()) {
        button->setProperty(workspaceButtonProperty, true);
        remake(button);
    }
    if (button->accessibleName() != name)
        button->setAccessibleName(name);
}

void setWorkspaceShown(QWidget* button, bool shown)
{
    if (!button || button->property(shownProperty).toBool() == shown)
        return;
    button->setProperty(shownProperty, shown);
    QAccessible::State changed;
    changed.checked = true;
    changed.selected = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

QWidget* makeAnnouncer(QWidget* window)
{
    auto* label = new QLabel(window);
    label->setObjectName(QLatin1String(announcerName));
    // Spoken, not seen: one transparent pixel in the window's corner.
    label->setGeometry(0, 0, 1, 1);
    label->setStyleSheet(QStringLiteral("color: transparent; background: transparent;"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setFocusPolicy(Qt::NoFocus);
    label->hide();
    remake(label);
    return label;
}

void announce(QWidget* announcer, const QString& text)
{
    auto* label = qobject_cast<QLabel*>(announcer);
    if (!label || text.isEmpty())
        return;
    // A notification is read when it shows: shown again, it is read again.
    label->hide();
    label->setText(text);
    label->setAccessibleName(text);
    label->show();
}

} // namespace halvik::a11y

namespace {

// Shift+F10 is the other context menu key: it asks the focused widget for
// its menu as the Menu key does.
class ContextMenuKey : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::ShiftModifier)
            return false;
        QWidget* target = QApplication::focusWidget();
        if (!target || watched != target)
            return false;
        const QPoint at = target->rect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at));
        QCoreApplication::sendEvent(target, &menu);
        return true;
    }
};

} // namespace

void ConnectDialog::setUpAccessibility()
{
    halvik::a11y::installPasswordGuard();
    halvik::a11y::installFactories();
    qApp->installEventFilter(new ContextMenuKey(this));
    halvik::a11y::remakeInterface(this);
    announcer = halvik::a11y::makeAnnouncer(this);

    // Containers and placeholders that do nothing take no Tab stop and say
    // nothing: the scroll areas scroll with the wheel and follow focus, the
    // workspace's name is a heading, and the form's own placeholders are
    // replaced by the pages before anyone sees them.
    ui->scrollArea->setFocusPolicy(Qt::NoFocus);
    ui->scrollArea_2->setFocusPolicy(Qt::NoFocus);
    ui->scrollArea->setAccessibleName(tr("Robots"));
    ui->scrollArea_2->setAccessibleName(tr("Workspaces"));
    ui->btn_workspace_name->setFocusPolicy(Qt::NoFocus);
    for (QWidget* placeholder : {static_cast<QWidget*>(ui->label_2), static_cast<QWidget*>(ui->label_3),
                                 static_cast<QWidget*>(ui->label_4), static_cast<QWidget*>(ui->pushButton),
                                 static_cast<QWidget*>(ui->pushButton_2), static_cast<QWidget*>(ui->lineEdit),
                                 static_cast<QWidget*>(ui->lineEdit_2), static_cast<QWidget*>(ui->lineEdit_3),
                                 static_cast<QWidget*>(ui->treeView)})
        halvik::a11y::setDecorative(placeholder);
    halvik::a11y::setDecorative(ui->label);

    // Keys and showing the window (see eventFilter).
    installEventFilter(this);
}

bool ConnectDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Return that no field took (a line edit passes it on after acting on
    // it) would click the dialog's default button, which for this window is
    // the first button in the Tab order: the title bar's Minimize. A focused
    // button takes Return itself.
    if (watched == this && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    // Maximizing or restoring a frameless window maps it anew on some
    // window managers, which then leave it without the keyboard.
    if (watched == this && event->type() == QEvent::WindowStateChange && isVisible() &&
        !(windowState() & Qt::WindowMinimized)) {
        // The keyboard goes to the natural first place if it was lost.
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && !isActiveWindow())
                activateWindow();
            focusNaturalPlace();
        });
    }
    // Shown (from the tray, or by a second start), the window starts at its
    // natural first place; activated again, it keeps its focus unless that
    // has gone.
    if (watched == this && event->type() == QEvent::Show)
        QTimer::singleShot(0, this, [this] { focusFirstPlace(); });
    if (watched == this && event->type() == QEvent::WindowActivate) {
        QWidget* focused = focusWidget();
        if (!focused || focused == this || !focused->isVisible() || !focused->isEnabled())
            QTimer::singleShot(0, this, [this] { focusNaturalPlace(); });
    }
    return QDialog::eventFilter(watched, event);
}

void ConnectDialog::focusNaturalPlace()
{
    QWidget* focused = focusWidget();
    if (focused && focused != this && focused->isVisible() && focused->isEnabled())
        return;
    focusFirstPlace();
}

void ConnectDialog::focusFirstPlace()
{
    Session* s = shownSession(currentWorkspace);
    if (s && s->connectPage && s->connectPage->isVisible() && s->workspaceEdit) {
        s->workspaceEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (currentWorkspace && currentWorkspace->tree && currentWorkspace->tree->isVisible()) {
        focusTree(currentWorkspace);
        return;
    }
    if (addWorkspaceButton)
        addWorkspaceButton->setFocus(Qt::OtherFocusReason);
}

void ConnectDialog::focusTree(Workspace* ws)
{
    if (!ws || !ws->tree)
        return;
    TreeWidget* tree = ws->tree;
    // The current robot row, or the first one shown.
    QTreeWidgetItem* item = tree->currentItem();
    if (!item || item->isHidden() || !item->data(0, Qt::UserRole).isValid()) {
        item = nullptr;
        if (QTreeWidgetItem* header = tree->topLevelItem(0)) {
            for (int i = 0; i < header->childCount() && !item; ++i) {
                if (!header->child(i)->isHidden())
                    item = header->child(i);
            }
            if (!item)
                item = header;
        }
    }
    if (item)
        tree->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    tree->setFocus(Qt::OtherFocusReason);
}

void ConnectDialog::focusAfterSignIn(Workspace* ws)
{
    if (ws != currentWorkspace || !ws->tree)
        return;
    // Only when the form had the keyboard: a sign-in at start-up or of a
    // workspace not shown leaves focus where it is.
    QWidget* focused = focusWidget();
    Session* s = ws->sessions.value(QString());
    // The form's field left the screen with the form; Qt may have moved the
    // keyboard on to the tree already, onto its header.
    const bool fromForm = !focused || !focused->isVisible() || focused == ws->tree ||
                          (s && s->connectPage && s->connectPage->isAncestorOf(focused));
    if (fromForm)
        focusTree(ws);
}

void ConnectDialog::focusShownLog(Workspace* ws)
{
    if (ws != currentWorkspace)
        return;
    if (Session* s = shownSession(ws); s && s->logView && s->logView->isVisible())
        s->logView->setFocus(Qt::OtherFocusReason);
}

void ConnectDialog::announce(const QString& text)
{
    halvik::a11y::announce(announcer, text);
}

void ConnectDialog::describeRow(TreeItem* row, bool connected)
{
    row->setStateText(connected ? tr("connected") : tr("offline"));
}

void ConnectDialog::reportSignIn(Workspace* ws)
{
    nameWorkspaceButton(ws);
    // After the focus moves: a reader reads the new focus, then the news.
    focusAfterSignIn(ws);
    announce(tr("Signed in to %1").arg(ws->name));
}

void ConnectDialog::reportSignInFailed()
{
    announce(tr("Sign-in failed"));
}

void ConnectDialog::reportRobot(Session* s, bool connected)
{
    if (!s->robot)
        return;
    announce(connected ? tr("%1 connected").arg(s->robot->name)
                       : tr("%1 lost its connection").arg(s->robot->name));
}

void ConnectDialog::announceSearchHit(Session* s, const QString& text)
{
    QPlainTextEdit* view = s->logView;
    if (!view || text.isEmpty())
        return;
    // The hit is selected, the caret at its end; the field keeps the
    // keyboard for the next search, so the line is said.
    const QTextCursor cursor = view->textCursor();
    if (cursor.selectedText().compare(text, Qt::CaseInsensitive) == 0)
        announce(cursor.block().text());
}
