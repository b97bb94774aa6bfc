/*
 * Checks the row widgets of a tree, an item with an unread badge, a lock and a context menu and a
 * header with two bulk actions, and how they behave inside the tree. An item's menu actions and
 * its public slots lead to the same signals, which the tests count with spies while checking which
 * actions are enabled. Connecting and disconnecting switch that state at once, so a test that
 * needs Clear has to connect first. The last tests use shown widgets: a press on a row has to
 * reach the tree and select it, a release stays with the row, and the menu opens at the pointer.
 */
#include "testenv.h"
#include "widgets/treewidget.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

class TestTreeWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void itemInitialState();
    void addUnread_data();
    void addUnread();
    void clearUnread();
    void lockToggle();
    void lockVisible();
    void connectionEnabling_data();
    void connectionEnabling();
    void plainActionsOnlyEmit();
    void headerActions();
    void releaseIsConsumed();
    void pressSelectsRow();
    void contextMenuAtPointer();
};

// The item is not shown for the first checks, so isVisible would be false for all its children.
// isHidden tells the ones that were hidden explicitly from the ones that will appear with the row.
void TestTreeWidget::itemInitialState()
{
    TreeItem item(QStringLiteral("robot-1"));
    QCOMPARE(item.nameLabel->text(), QStringLiteral("robot-1"));
    QCOMPARE(item.unreadCount(), 0);
    QCOMPARE(item.badge->text(), QStringLiteral("0"));
    QVERIFY(item.badge->isHidden());
    QVERIFY(item.lockIcon->isHidden());
    QCOMPARE(item.lockIcon->toolTip(), QStringLiteral("Locked"));
    QCOMPARE(item.lockIcon->pixmap().size(), QSize(16, 16));
    QCOMPARE(item.contextMenuPolicy(), Qt::CustomContextMenu);

    const QList<QAction*> actions = item.menu->actions();
    // Compares pointers in menu order, so it fixes both which actions exist and where they stand;
    // the texts are checked separately.
    QCOMPARE(actions, (QList<QAction*>{item.actConnect, item.actLogs, item.actClear, item.actDisconnect,
                                       item.actLock}));
    QStringList texts;
    for (QAction* action : actions)
        texts << action->text();
    QCOMPARE(texts, (QStringList{"Connect", "Logs", "Clear", "Disconnect", "Lock"}));
    QVERIFY(item.actConnect->isEnabled());
    QVERIFY(item.actLogs->isEnabled());
    // A new item counts as disconnected: clearing and disconnecting are unavailable, while
    // connecting and reading logs are possible.
    QVERIFY(!item.actClear->isEnabled());
    QVERIFY(!item.actDisconnect->isEnabled());
    QVERIFY(item.actLock->isCheckable());
    QVERIFY(!item.actLock->isChecked());
    QCOMPARE(item.styleText,
             QStringLiteral("QLabel{background-color: transparent; padding: 0; outline: 0; border: 0}"));

    // The owner picks the name colour through the "connected" property.
    item.show();
    // Qt does not re-evaluate style sheet selectors when a dynamic property changes. Unpolishing
    // and polishing the label makes it pick up the new colour; code that sets this property has to
    // do the same.
    item.nameLabel->setProperty("connected", false);
    item.nameLabel->style()->unpolish(item.nameLabel);
    item.nameLabel->style()->polish(item.nameLabel);
    QCOMPARE(item.nameLabel->palette().color(QPalette::WindowText), QColor("#8e9297"));
    item.nameLabel->setProperty("connected", true);
    item.nameLabel->style()->unpolish(item.nameLabel);
    item.nameLabel->style()->polish(item.nameLabel);
    QCOMPARE(item.nameLabel->palette().color(QPalette::WindowText), QColor("#fff"));
}

// A row lists the amounts of successive calls, so the table covers both many small additions and a
// single large one.
void TestTreeWidget::addUnread_data()
{
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");

    // Adding zero still brings the badge up, since the test expects it to be shown for all rows.
    QTest::newRow("zero") << QList<int>{0} << "0"
                          << "0 new messages";
    QTest::newRow("one") << QList<int>{1} << "1"
                         << "1 new messages";
    // The parentheses matter: this is nine entries of 1, whereas braces would make a list of the
    // two numbers 9 and 1.
    QTest::newRow("nine single") << QList<int>(9, 1) << "9"
                                 << "9 new messages";
    // The text stops at nine and turns into 9+, while the tip keeps the exact number.
    QTest::newRow("ten single") << QList<int>(10, 1) << "9+"
                                << "10 new messages";
    // 4 + 120 is 124, so the tip shows that the count itself is not capped, only its text.
    QTest::newRow("batch") << QList<int>{4, 120} << "9+"
                           << "124 new messages";
}

void TestTreeWidget::addUnread()
{
    QFETCH(QList<int>, counts);
    QFETCH(QString, text);
    QFETCH(QString, tip);

    TreeItem item(QStringLiteral("r"));
    int total = 0;
    for (int count : counts) {
        item.addUnread(count);
        total += count;
    }
    QCOMPARE(item.unreadCount(), total);
    QCOMPARE(item.badge->text(), text);
    QCOMPARE(item.badge->toolTip(), tip);
    QVERIFY(!item.badge->isHidden());
}

// Starts from 12, where the badge reads 9+, so the reset covers the capped text as well as the
// count.
void TestTreeWidget::clearUnread()
{
    TreeItem item(QStringLiteral("r"));
    item.addUnread(12);
    item.clearUnread();
    QCOMPARE(item.unreadCount(), 0);
    QCOMPARE(item.badge->text(), QStringLiteral("0"));
    QVERIFY(item.badge->toolTip().isEmpty());
    QVERIFY(item.badge->isHidden());
    // Counting starts again from zero.
    item.addUnread(2);
    // A clear that reset only the label would give 14 here, shown as 9+.
    QCOMPARE(item.badge->text(), QStringLiteral("2"));
}

// The signal carries the state after the toggle, and the action's text names what the next trigger
// would do, so a locked item offers Unlock.
void TestTreeWidget::lockToggle()
{
    TreeItem item(QStringLiteral("r"));
    QSignalSpy locked(&item, &TreeItem::lockAction);

    // Triggering a checkable action flips it before its signal goes out, which is why the first
    // emission already carries true.
    item.actLock->trigger();
    QCOMPARE(locked.count(), 1);
    QCOMPARE(locked.last().at(0).toBool(), true);
    QCOMPARE(item.actLock->text(), QStringLiteral("Unlock"));

    // The slot re-announces the current state without toggling it.
    item.lockClicked();
    QCOMPARE(locked.count(), 2);
    QCOMPARE(locked.last().at(0).toBool(), true);
    QVERIFY(item.actLock->isChecked());

    item.actLock->trigger();
    QCOMPARE(locked.count(), 3);
    QCOMPARE(locked.last().at(0).toBool(), false);
    QCOMPARE(item.actLock->text(), QStringLiteral("Lock"));

    // Locking changes nothing else on the row.
    QVERIFY(item.actConnect->isEnabled());
    // The lock icon does not follow the action. It is switched separately through setLockVisible,
    // so a user of the row has to do that itself.
    QVERIFY(item.lockIcon->isHidden());
}

void TestTreeWidget::lockVisible()
{
    TreeItem item(QStringLiteral("r"));
    item.setLockVisible(true);
    QVERIFY(!item.lockIcon->isHidden());
    item.setLockVisible(false);
    QVERIFY(item.lockIcon->isHidden());
}

// The same expectations run through both routes, so a change made only in the menu's connection or
// only in the slot shows up as one failing row.
void TestTreeWidget::connectionEnabling_data()
{
    QTest::addColumn<bool>("throughMenu");
    QTest::newRow("menu actions") << true;
    QTest::newRow("slots") << false;
}

void TestTreeWidget::connectionEnabling()
{
    QFETCH(bool, throughMenu);
    TreeItem item(QStringLiteral("r"));
    QSignalSpy connects(&item, &TreeItem::connectAction);
    QSignalSpy disconnects(&item, &TreeItem::disconnectAction);

    if (throughMenu)
        item.actConnect->trigger();
    else
        item.connectClicked();
    // The actions change over as soon as connecting is requested, without waiting for any outcome.
    QCOMPARE(connects.count(), 1);
    QCOMPARE(disconnects.count(), 0);
    QVERIFY(!item.actConnect->isEnabled());
    QVERIFY(item.actClear->isEnabled());
    QVERIFY(item.actDisconnect->isEnabled());
    // Logs stay available in both states, unlike Clear and Disconnect.
    QVERIFY(item.actLogs->isEnabled());
    // A disabled action cannot be triggered again.
    item.actConnect->trigger();
    QCOMPARE(connects.count(), 1);

    if (throughMenu)
        item.actDisconnect->trigger();
    else
        item.disconnectClicked();
    QCOMPARE(disconnects.count(), 1);
    QVERIFY(item.actConnect->isEnabled());
    QVERIFY(!item.actClear->isEnabled());
    QVERIFY(!item.actDisconnect->isEnabled());
}

void TestTreeWidget::plainActionsOnlyEmit()
{
    TreeItem item(QStringLiteral("r"));
    // Clear is disabled on a new item, and a disabled action emits nothing when triggered. Without
    // this step only the direct slot call would be counted.
    item.actConnect->trigger();
    QSignalSpy logs(&item, &TreeItem::logsAction);
    QSignalSpy clears(&item, &TreeItem::clearAction);

    item.actLogs->trigger();
    item.logsClicked();
    item.actClear->trigger();
    item.clearClicked();
    // One emission came from the menu and one from the slot. The checks after this confirm that
    // neither changed the connected state.
    QCOMPARE(logs.count(), 2);
    QCOMPARE(clears.count(), 2);
    QVERIFY(!item.actConnect->isEnabled());
    QVERIFY(item.actDisconnect->isEnabled());
    QVERIFY(item.actClear->isEnabled());
}

// A header stands for a group and keeps no connected state of its own, so both actions can be
// repeated in any order, through the menu or the slots.
void TestTreeWidget::headerActions()
{
    TreeHeader header(QStringLiteral("ROBOTS"));
    QCOMPARE(header.label->text(), QStringLiteral("ROBOTS"));
    QCOMPARE(header.menu->actions(), (QList<QAction*>{header.connectAllAction, header.disconnectAllAction}));
    QCOMPARE(header.connectAllAction->text(), QStringLiteral("Connect All"));
    QCOMPARE(header.disconnectAllAction->text(), QStringLiteral("Disconnect All"));

    QSignalSpy connects(&header, &TreeHeader::connectAction);
    QSignalSpy disconnects(&header, &TreeHeader::disconnectAction);
    header.connectAllAction->trigger();
    QCOMPARE(connects.count(), 1);
    QCOMPARE(disconnects.count(), 0);
    header.disconnectAllAction->trigger();
    QCOMPARE(disconnects.count(), 1);
    header.connectClicked();
    header.disconnectClicked();
    QCOMPARE(connects.count(), 2);
    QCOMPARE(disconnects.count(), 2);
    // Both stay available.
    QVERIFY(header.connectAllAction->isEnabled());
    QVERIFY(header.disconnectAllAction->isEnabled());
}

void TestTreeWidget::releaseIsConsumed()
{
    // A plain label ignores the release, so it would travel on to the tree;
    // the rows keep it.
    const auto deliverRelease = [](QWidget* row) {
        // The event lives on the stack and is delivered synchronously, so its accepted flag can be
        // read after the handler has run. The release names the left button but reports none as
        // held.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), row->mapToGlobal(QPointF(3, 3)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &release);
        return release.isAccepted();
    };
    QLabel plain(QStringLiteral("plain"));
    // The baseline: with an ordinary label the flag comes back ignored, so the accepted results
    // below are due to the rows' own handling.
    QVERIFY(!deliverRelease(&plain));
    TreeItem item(QStringLiteral("r"));
    QVERIFY(deliverRelease(&item));
    TreeHeader header(QStringLiteral("ROBOTS"));
    QVERIFY(deliverRelease(&header));
}

// Row widgets cover the tree's items, so a press has to get past them for the tree to change its
// current item. The releases stay with the rows, which means that the press alone must be enough.
void TestTreeWidget::pressSelectsRow()
{
    TreeWidget tree;
    auto* top = new QTreeWidgetItem(&tree);
    // The tree takes ownership of a widget set on an item, so the header and both rows are deleted
    // with it.
    tree.setItemWidget(top, 0, new TreeHeader(QStringLiteral("ROBOTS")));
    auto* first = new QTreeWidgetItem(top);
    auto* second = new QTreeWidgetItem(top);
    auto* firstRow = new TreeItem(QStringLiteral("one"));
    auto* secondRow = new TreeItem(QStringLiteral("two"));
    tree.setItemWidget(first, 0, firstRow);
    tree.setItemWidget(second, 0, secondRow);
    // Children of a collapsed item are not laid out, and their row widgets could not be clicked.
    tree.expandAll();
    tree.resize(300, 200);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QVERIFY(firstRow->isVisible());

    // Clicks near the left edge at mid-height, on the row itself. The second row goes first, so
    // the next click has to change the current item again.
    QTest::mouseClick(secondRow, Qt::LeftButton, Qt::NoModifier, QPoint(5, secondRow->height() / 2));
    QCOMPARE(tree.currentItem(), second);
    // Aims at the label nested in the row, so the press has to travel through two widgets before
    // the tree sees it.
    QTest::mouseClick(firstRow->nameLabel, Qt::LeftButton);
    QCOMPARE(tree.currentItem(), first);
}

void TestTreeWidget::contextMenuAtPointer()
{
    TreeItem item(QStringLiteral("r"));
    item.resize(200, 24);
    item.move(50, 60);
    item.show();
    QVERIFY(QTest::qWaitForWindowExposed(&item));

    // Starts off at a point the menu is not expected at, so a callback that never ran cannot pass
    // for a correct position.
    QPoint shownAt(-1, -1);
    // Queued before the signal is emitted, because the menu runs its own event loop and the emit
    // returns only once it closes. The timer fires inside that loop, notes the position and closes
    // the menu; without it the test would hang.
    QTimer::singleShot(0, &item, [&] {
        shownAt = item.menu->pos();
        item.menu->close();
    });
    // Emits what Qt sends on a right click under the custom menu policy. The point is relative to
    // the item, so the menu must map it to the screen: for (12, 8) it opens 12 px right of and 8
    // px below the item's corner.
    Q_EMIT item.customContextMenuRequested(QPoint(12, 8));
    QCOMPARE(shownAt, item.mapToGlobal(QPoint(12, 8)));
}

HALVIK_TEST_MAIN(TestTreeWidget)
#include "tst_treewidget.moc"
