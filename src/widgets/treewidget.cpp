/*
 * Implements a two-level tree whose rows are label widgets installed over the items on demand.
 * When the layout changes or the view scrolls, the tree emits rowWidgetNeeded for each item in
 * view that has no widget, and the receiver installs one. Keyboard input is turned into the same
 * menus and actions that the rows offer to the mouse. Robot rows and header rows own their menus
 * and turn triggered actions into signals. A robot row's state also travels back up: the row finds
 * its tree, which copies the text to the item's accessible description.
 */
#include "widgets/treewidget.h"

#include "widgets/elided.h"
#include "widgets/images.h"
#include "widgets/plaintext.h"

#include <QAccessible>
#include <QAction>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QStyle>
#include <QTimer>

namespace {

const char* const menuStyle =
    "QMenu::item{padding: 4px 8px;} QMenu::item:selected{background-color: #c0cdda}";
const char* const rowStyle = "QLabel{background-color: transparent; padding: 0; outline: 0; border: 0}";

// The SemiBold face of the row texts. Registered once per process: every
// row asks for it, and registering the same file again would only add
// duplicate entries to the font database. Empty if the resource is missing.
QString semiBoldFamily()
{
    // Runs at the first call, which must come after the application object exists because the font
    // database needs it. The result is kept for the whole process, so a failed load (id -1) leaves
    // the name empty and is not tried again.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Poppins-SemiBold.ttf"));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

// Without the shipped face the rows use the application's default font. The two -1 arguments leave
// point size and weight to Qt.
QFont rowFont()
{
    const QString family = semiBoldFamily();
    return family.isEmpty() ? QFont() : QFont(family, -1, -1, false);
}

// The menu has no parent, so whoever calls this must delete it; the rows do so in their
// destructors.
QMenu* rowMenu()
{
    auto* menu = new QMenu();
    menu->setStyleSheet(QString::fromLatin1(menuStyle));
    menu->setProperty(halvik::widgets::windowMenuProperty, true);
    return menu;
}

// QMenu::addAction() does not take ownership of an action passed to it, and this one has no parent
// either: the caller has to delete it besides the menu.
QAction* menuAction(QMenu* menu, const QString& text)
{
    auto* action = new QAction(text, nullptr);
    action->setIconVisibleInMenu(false);
    menu->addAction(action);
    return action;
}

} // namespace

TreeWidget::TreeWidget() : QTreeWidget(nullptr) {}

TreeWidget::~TreeWidget() = default;

// Fills the selected row's background first and lets the base class paint over it. The fill is one
// pixel smaller on each side: a 200 x 30 row gets a 198 x 28 rounded rectangle. With no valid
// colour set, nothing extra is drawn. The save and restore keep pen, brush and antialiasing from
// leaking into the base painting.
void TreeWidget::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    if (m_selectedBackground.isValid() && selectionModel() && selectionModel()->isSelected(index)) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_selectedBackground);
        painter->drawRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), 4, 4);
        painter->restore();
    }
    QTreeWidget::drawRow(painter, option, index);
}

void TreeWidget::updateGeometries()
{
    // The base goes first, so that the search for rows in view works on the new layout.
    QTreeWidget::updateGeometries();
    requestRowsInView();
}

void TreeWidget::scrollContentsBy(int dx, int dy)
{
    QTreeWidget::scrollContentsBy(dx, dy);
    // Before the scrolled area is painted, so that no row shows up empty.
    requestRowsInView();
}

// Opens top-level items only; deeper levels keep their state. The base function is not virtual, so
// a call through a QTreeView pointer runs Qt's version instead of this one.
void TreeWidget::expandAll()
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (item->childCount() > 0)
            item->setExpanded(true);
    }
}

QLabel* TreeWidget::rowOf(QTreeWidgetItem* item)
{
    if (!item)
        return nullptr;
    // The receiver has to install the widget during the emit, through a direct connection; with a
    // queued one the lookup below would still find nothing. The result is null as well when the
    // installed widget is not a QLabel.
    if (!itemWidget(item, 0))
        Q_EMIT rowWidgetNeeded(item);
    return qobject_cast<QLabel*>(itemWidget(item, 0));
}

// Compares widget pointers over the top level and its children, so a row placed deeper is not
// found. The row must not be null: an item still without a widget would match it.
QTreeWidgetItem* TreeWidget::itemOfRow(const QLabel* row) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        if (itemWidget(top, 0) == row)
            return top;
        for (int j = 0; j < top->childCount(); ++j) {
            if (itemWidget(top->child(j), 0) == row)
                return top->child(j);
        }
    }
    return nullptr;
}

void TreeWidget::openRowMenu(QTreeWidgetItem* item)
{
    QLabel* row = rowOf(item);
    if (!row || !row->isEnabled())
        return;
    QMenu* menu = nullptr;
    if (auto* robot = qobject_cast<TreeItem*>(row))
        menu = robot->menu;
    else if (auto* header = qobject_cast<TreeHeader*>(row))
        menu = header->menu;
    if (!menu)
        return;
    // As a right click does: the robot is chosen first, its page shown.
    if (item->flags() & Qt::ItemIsSelectable)
        setCurrentItem(item);
    // Scrolling comes before the rectangle is read, since visualRect() depends on the scroll
    // position.
    scrollToItem(item);
    const QRect rect = visualRect(indexFromItem(item));
    // The row stays readable above its menu.
    // An action of the menu may take the tree away with its workspace; its
    // items go only with it.
    QPointer<TreeWidget> alive(this);
    // Opens at the row's lower edge, shifted right by half its height: a 30 px row whose bottom
    // left is (20, 89) puts the menu at (35, 89). exec() runs its own event loop and returns once
    // the menu closes.
    menu->exec(viewport()->mapToGlobal(rect.bottomLeft() + QPoint(rect.height() / 2, 0)));
    if (alive)
        Q_EMIT rowActedByKeyboard(item);
}

// A robot row runs the first enabled action of Connect and Logs: Enter connects a fresh row, and
// opens the logs once connectClicked() has disabled Connect. With both disabled nothing happens. A
// header has no such default, so its menu opens.
void TreeWidget::activateRow(QTreeWidgetItem* item)
{
    QLabel* row = rowOf(item);
    if (!row || !row->isEnabled())
        return;
    if (auto* robot = qobject_cast<TreeItem*>(row)) {
        for (QAction* action : {robot->actConnect, robot->actLogs}) {
            if (action->isEnabled()) {
                action->activate(QAction::Trigger);
                Q_EMIT rowActedByKeyboard(item);
                return;
            }
        }
        return;
    }
    openRowMenu(item);
}

// Ignores headers and rows not yet linked to an item. A missing description reads as an empty
// string, so a row without state writes nothing, and unchanged text causes no model update.
void TreeWidget::updateRowText(const QLabel* row)
{
    const auto* robot = qobject_cast<const TreeItem*>(row);
    QTreeWidgetItem* item = robot ? itemOfRow(row) : nullptr;
    if (!item)
        return;
    const QString description = robot->stateText();
    if (item->data(0, Qt::AccessibleDescriptionRole).toString() != description)
        item->setData(0, Qt::AccessibleDescriptionRole, description);
}

void TreeWidget::keyPressEvent(QKeyEvent* event)
{
    // Enter on the numeric keypad carries KeypadModifier, so that flag is masked out. With Ctrl,
    // Shift or Alt held, Enter and Space go to the base class; the Menu key is taken with any
    // modifiers.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (plain && currentItem()) {
            activateRow(currentItem());
            event->accept();
            return;
        }
        break;
    case Qt::Key_Menu:
        if (currentItem()) {
            openRowMenu(currentItem());
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QTreeWidget::keyPressEvent(event);
}

void TreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard (Menu, Shift+F10): the current row's menu. A right
    // click reaches the row itself; one beside the rows opens nothing.
    if (event->reason() == QContextMenuEvent::Keyboard && currentItem()) {
        openRowMenu(currentItem());
        event->accept();
        return;
    }
    QTreeWidget::contextMenuEvent(event);
}

void TreeWidget::focusInEvent(QFocusEvent* event)
{
    QTreeWidget::focusInEvent(event);
    // A screen reader reads the current row as focus enters the tree.
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !QAccessible::isActive())
        return;
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* table = tree ? tree->tableInterface() : nullptr;
    if (!table)
        return;
    int visualRow = 0;
    // The accessible table numbers rows as shown, skipping those under collapsed parents, so the
    // position is counted by walking down. With an open header and its two children above, a
    // second header is row 3.
    for (QModelIndex index = model()->index(0, 0); index.isValid() && index != current;
         index = indexBelow(index))
        ++visualRow;
    if (QAccessibleInterface* cell = table->cellAt(visualRow, 0)) {
        QAccessibleEvent focus(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

bool TreeWidget::viewportEvent(QEvent* event)
{
    // A row installed in the tree gives its item the state it was given
    // before it had one.
    if (event->type() == QEvent::ChildAdded) {
        if (auto* row = qobject_cast<TreeItem*>(static_cast<QChildEvent*>(event)->child())) {
            // The child event arrives while the row is being reparented, before the view has tied
            // it to an item, so itemOfRow() would fail now. The zero timer defers the update to
            // the event loop. The guard covers a row deleted by then, and the context object a
            // deleted tree.
            QPointer<TreeItem> guard(row);
            QTimer::singleShot(0, this, [this, guard] {
                if (guard)
                    updateRowText(guard);
            });
        }
    }
    return QTreeWidget::viewportEvent(event);
}

void TreeWidget::requestRowsInView()
{
    // Installing a row can change the layout and lead back here through updateGeometries(); the
    // flag ends that recursion. With nobody connected the walk would be wasted.
    if (m_requestingRows || !isSignalConnected(QMetaMethod::fromSignal(&TreeWidget::rowWidgetNeeded)))
        return;
    m_requestingRows = true;
    // Collected first: each installed row schedules a layout, and the walk
    // below would run it while rows are still being installed.
    QList<QTreeWidgetItem*> wanted;
    const int bottom = viewport()->height();
    // Goes from the topmost row in view downwards; an empty tree gives an invalid index and no
    // pass. In a viewport 300 px high a row starting at 300 is still taken, one at 301 ends the
    // walk.
    for (QModelIndex index = indexAt(QPoint(0, 0)); index.isValid(); index = indexBelow(index)) {
        if (visualRect(index).top() > bottom)
            break;
        QTreeWidgetItem* item = itemFromIndex(index);
        if (item && !itemWidget(item, 0))
            wanted.append(item);
    }
    // The list holds plain pointers, so receivers may install widgets but must not delete items
    // during these emits.
    for (QTreeWidgetItem* item : std::as_const(wanted))
        Q_EMIT rowWidgetNeeded(item);
    m_requestingRows = false;
}

// --- TreeHeader -----------------------------------------------------------

TreeHeader::TreeHeader(const QString& text) : QLabel(nullptr)
{
    auto* layout = new QHBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);

    label = new QLabel(text);
    label->setFont(rowFont());
    // Until the "connected" property is set neither coloured rule matches and the text stays
    // white. A later change of the property shows only after the label is polished again.
    label->setStyleSheet(QStringLiteral(
        "QLabel{background-color: transparent; color: #fff; text-align: left; font-size: 1em; border: 0; "
        "outline: 0} QLabel[connected=\"true\"]{color: #0f0;} QLabel[connected=\"false\"]{color: #f00;}"));
    layout->addWidget(label);
    setLayout(layout);

    styleText = QString::fromLatin1(rowStyle);
    setStyleSheet(styleText);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TreeHeader::onContextMenu);

    menu = rowMenu();
    connectAllAction = menuAction(menu, tr("Connect All"));
    // Signal to signal: the menu bypasses connectClicked(), which emits the same signal for a
    // direct call.
    connect(connectAllAction, &QAction::triggered, this, &TreeHeader::connectAction);
    disconnectAllAction = menuAction(menu, tr("Disconnect All"));
    connect(disconnectAllAction, &QAction::triggered, this, &TreeHeader::disconnectAction);
}

TreeHeader::~TreeHeader()
{
    // The menu and its actions have no Qt parent; the row owns them.
    delete menu;
    delete connectAllAction;
    delete disconnectAllAction;
}

void TreeHeader::connectClicked()
{
    Q_EMIT connectAction();
}

void TreeHeader::disconnectClicked()
{
    Q_EMIT disconnectAction();
}

// Not calling the base leaves the event accepted, so the release stops at the row instead of
// passing on to the viewport. Presses are not handled here and still reach the tree.
void TreeHeader::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
}

void TreeHeader::onContextMenu(QPoint point)
{
    menu->exec(mapToGlobal(point));
}

// --- TreeItem -------------------------------------------------------------

TreeItem::TreeItem(const QString& text) : QLabel(nullptr)
{
    const QFont font = rowFont();
    auto* layout = new QHBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);

    lockIcon = new QLabel();
    lockIcon->setPixmap(halvik::widgets::sharpPixmap(QStringLiteral(":/images/lock.png"), QSize(16, 16)));
    lockIcon->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // An explicit hide keeps the icon hidden when the row itself is shown. stateText() also reads
    // this flag as "not locked".
    lockIcon->setHidden(true);
    lockIcon->setFixedWidth(16);
    lockIcon->setToolTip(tr("Locked"));
    layout->addWidget(lockIcon);

    nameLabel = new ElidedLabel;
    halvik::widgets::setPlainText(nameLabel, text);
    nameLabel->setFont(font);
    // The selectors weigh the same, so the last match wins: a label with connected "false" and
    // reconnecting "true" gets #faa61a.
    nameLabel->setStyleSheet(QStringLiteral(
        "QLabel{background-color: transparent; color: #fff; text-align: left; font-size: 1em; border: 0; "
        "outline: 0;} QLabel[connected=\"true\"]{color: #fff;} QLabel[connected=\"false\"]{color: "
        "#8e9297;} QLabel[reconnecting=\"true\"]{color: #faa61a;}"));
    layout->addWidget(nameLabel);

    badge = new QLabel(QString::number(unread));
    badge->setFont(font);
    badge->setStyleSheet(QStringLiteral(
        "QLabel{background-color: #ff5341; border-radius: 10px; color: #ecf2f5; max-width: 20px;} "
        "QToolTip{background: #2f3136; color: #ecf2f5; padding: 2px; border: 1px solid #202225;}"));
    badge->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    badge->setHidden(true);
    layout->addWidget(badge);
    setLayout(layout);

    styleText = QString::fromLatin1(rowStyle);
    setStyleSheet(styleText);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TreeItem::onContextMenu);

    menu = rowMenu();
    actConnect = menuAction(menu, tr("Connect"));
    actLogs = menuAction(menu, tr("Logs"));
    actClear = menuAction(menu, tr("Clear"));
    // Together with Disconnect below, this is the unconnected state; connectClicked() and
    // disconnectClicked() switch between the two.
    actClear->setEnabled(false);
    actDisconnect = menuAction(menu, tr("Disconnect"));
    actDisconnect->setEnabled(false);
    actLock = menuAction(menu, tr("Lock"));
    actLock->setCheckable(true);
    actLock->setChecked(false);

    connect(actConnect, &QAction::triggered, this, &TreeItem::connectClicked);
    connect(actLogs, &QAction::triggered, this, &TreeItem::logsClicked);
    connect(actClear, &QAction::triggered, this, &TreeItem::clearClicked);
    connect(actDisconnect, &QAction::triggered, this, &TreeItem::disconnectClicked);
    connect(actLock, &QAction::triggered, this, &TreeItem::lockClicked);
}

TreeItem::~TreeItem()
{
    // The menu and its actions have no Qt parent; the row owns them.
    delete menu;
    delete actConnect;
    delete actLogs;
    delete actClear;
    delete actDisconnect;
    delete actLock;
}

// The badge has room for one digit, the tooltip gives the exact number: 8 unread plus 3 shows "9+"
// and "11 new messages".
void TreeItem::addUnread(int count)
{
    unread += count;
    badge->setText(unread > 9 ? QStringLiteral("9+") : QString::number(unread));
    badge->show();
    badge->setToolTip(tr("%1 new messages").arg(unread));
}

void TreeItem::clearUnread()
{
    unread = 0;
    badge->setText(QString::number(unread));
    badge->setToolTip(QString());
    badge->hide();
}

void TreeItem::setReconnecting(bool reconnecting, const QString& nextAttempt)
{
    nameLabel->setProperty("reconnecting", reconnecting);
    nameLabel->setToolTip(reconnecting ? nextAttempt : QString());
    // The rule depends on the property, matched only when polished.
    nameLabel->style()->unpolish(nameLabel);
    nameLabel->style()->polish(nameLabel);
}

void TreeItem::setLockVisible(bool visible)
{
    // Hidden or shown, not yet visible: the row may not be on screen.
    const bool changed = lockIcon->isHidden() == visible;
    // The comparison above has to come before this call: hidden and asked to show (true == true)
    // means a change, whereas afterwards the two values always differ.
    lockIcon->setVisible(visible);
    if (changed)
        updateAccessibleText();
}

void TreeItem::setStateText(const QString& text)
{
    if (state == text)
        return;
    state = text;
    updateAccessibleText();
}

// State "Connected" on a locked row gives "Connected, locked"; with neither, the text is empty and
// accessibleText() is the bare name.
QString TreeItem::stateText() const
{
    QStringList parts;
    if (!state.isEmpty())
        parts << state;
    if (!lockIcon->isHidden())
        parts << tr("locked");
    return parts.join(tr(", "));
}

QString TreeItem::accessibleText() const
{
    const QString more = stateText();
    return more.isEmpty() ? nameLabel->text() : nameLabel->text() + tr(", ") + more;
}

void TreeItem::updateAccessibleText()
{
    setAccessibleName(accessibleText());
    // A row not yet in a tree finds none here and sets only its own name; viewportEvent() brings
    // the item up to date once the row is installed.
    for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* tree = qobject_cast<TreeWidget*>(parent)) {
            tree->updateRowText(this);
            break;
        }
    }
}

// setChecked() does not emit triggered(), so lockClicked() stays out of it and no lockAction is
// sent: this shows a state without requesting it. The lock icon is separate, see setLockVisible().
void TreeItem::setLockChecked(bool checked)
{
    actLock->setChecked(checked);
    actLock->setText(checked ? tr("Unlock") : tr("Lock"));
}

void TreeItem::connectClicked()
{
    // Directly connected receivers run before the actions are switched, so the lines below
    // override what they set on these three. The switch follows the request, not its outcome.
    Q_EMIT connectAction();
    actConnect->setEnabled(false);
    actClear->setEnabled(true);
    actDisconnect->setEnabled(true);
}

void TreeItem::logsClicked()
{
    Q_EMIT logsAction();
}

void TreeItem::clearClicked()
{
    Q_EMIT clearAction();
}

void TreeItem::disconnectClicked()
{
    Q_EMIT disconnectAction();
    actConnect->setEnabled(true);
    actClear->setEnabled(false);
    actDisconnect->setEnabled(false);
}

void TreeItem::lockClicked()
{
    // By now the menu has toggled the checkable action.
    const bool checked = actLock->isChecked();
    actLock->setText(checked ? tr("Unlock") : tr("Lock"));
    // Emitted last, so that a receiver can call setLockChecked() to put the check mark and text
    // back.
    Q_EMIT lockAction(checked);
}

void TreeItem::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
}

void TreeItem::onContextMenu(QPoint point)
{
    menu->exec(mapToGlobal(point));
}
