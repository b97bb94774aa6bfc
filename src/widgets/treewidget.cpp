#include "widgets/treewidget.h"

#include "widgets/images.h"
#include "widgets/plaintext.h"

#include <QAction>
#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QStyle>

namespace {

const char* const menuStyle =
    "QMenu::item{padding: 4px 8px;} QMenu::item:selected{background-color: #c0cdda}";
const char* const rowStyle = "QLabel{background-color: transparent; padding: 0; outline: 0; border: 0}";

// The SemiBold face of the row texts. Registered once per process: every
// row asks for it, and registering the same file again would only add
// duplicate entries to the font database. Empty if the resource is missing.
QString semiBoldFamily()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Poppins-SemiBold.ttf"));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

QFont rowFont()
{
    const QString family = semiBoldFamily();
    return family.isEmpty() ? QFont() : QFont(family, -1, -1, false);
}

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
    QTreeWidget::updateGeometries();
    requestRowsInView();
}

void TreeWidget::scrollContentsBy(int dx, int dy)
{
    QTreeWidget::scrollContentsBy(dx, dy);
    // Before the scrolled area is painted, so that no row shows up empty.
    requestRowsInView();
}

void TreeWidget::requestRowsInView()
{
    if (m_requestingRows || !isSignalConnected(QMetaMethod::fromSignal(&TreeWidget::rowWidgetNeeded)))
        return;
    m_requestingRows = true;
    // Collected first: each installed row schedules a layout, and the walk
    // below would run it while rows are still being installed.
    QList<QTreeWidgetItem*> wanted;
    const int bottom = viewport()->height();
    for (QModelIndex index = indexAt(QPoint(0, 0)); index.isValid(); index = indexBelow(index)) {
        if (visualRect(index).top() > bottom)
            break;
        QTreeWidgetItem* item = itemFromIndex(index);
        if (item && !itemWidget(item, 0))
            wanted.append(item);
    }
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
    label->setStyleSheet(QStringLiteral(
        "QLabel{background-color: transparent; color: #fff; text-align: left; font-size: 1em; border: 0; "
        "outline: 0} QLabel[connected=\"true\"]{color: #0f0;} QLabel[connected=\"false\"]{color: #f00;}"));
    layout->addWidget(label);
    setLayout(layout);

    styleText = QString::fromLatin1(rowStyle);
    setStyleSheet(styleText);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TreeHeader::onContextMenu);

    menu = new QMenu();
    menu->setStyleSheet(QString::fromLatin1(menuStyle));
    connectAllAction = menuAction(menu, tr("Connect All"));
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
    lockIcon->setHidden(true);
    lockIcon->setFixedWidth(16);
    lockIcon->setToolTip(tr("Locked"));
    layout->addWidget(lockIcon);

    nameLabel = new QLabel;
    halvik::widgets::setPlainText(nameLabel, text);
    nameLabel->setFont(font);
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

    menu = new QMenu();
    menu->setStyleSheet(QString::fromLatin1(menuStyle));
    actConnect = menuAction(menu, tr("Connect"));
    actLogs = menuAction(menu, tr("Logs"));
    actClear = menuAction(menu, tr("Clear"));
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
    lockIcon->setVisible(visible);
}

void TreeItem::setLockChecked(bool checked)
{
    actLock->setChecked(checked);
    actLock->setText(checked ? tr("Unlock") : tr("Lock"));
}

void TreeItem::connectClicked()
{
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
