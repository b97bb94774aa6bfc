#pragma once

#include <QColor>
#include <QLabel>
#include <QPoint>
#include <QString>
#include <QTreeWidget>

class QAction;
class QMenu;
class QMouseEvent;

namespace halvik::widgets {
// Set on the context menus of the window's rows: while one is open, the
// window lists it among its accessible children.
inline constexpr const char* windowMenuProperty = "halvikWindowMenu";
} // namespace halvik::widgets

// The robot tree of a workspace page. Rows are TreeHeader / TreeItem widgets
// installed with setItemWidget on column 0. An account may offer thousands of
// robots, and a row widget per robot would cost the list seconds to build and
// lay out: the owner builds a robot's row widget when the tree first shows its
// item (rowWidgetNeeded) or when it needs the row itself.
class TreeWidget : public QTreeWidget
{
    Q_OBJECT
    // The background of a selected row, drawn as one rounded block across
    // the whole row, indentation included (style sheets set it with
    // "qproperty-selectedBackground"). A style sheet's own item background
    // would draw the indentation as a second block beside the row's.
    Q_PROPERTY(QColor selectedBackground MEMBER m_selectedBackground)

public:
    TreeWidget();
    ~TreeWidget() override;

    QModelIndex indexOfItem(const QTreeWidgetItem* item) const { return indexFromItem(item); }

    // Expands the items that have children: a leaf reported as expanded
    // reads as a branch to a screen reader.
    void expandAll();

    // Opens the context menu of the item's row below the row, as the Menu
    // key and Shift+F10 do on the current row.
    void openRowMenu(QTreeWidgetItem* item);
    // Does what Return does on the item: a robot's first enabled action
    // (Connect, else Logs), the header's menu.
    void activateRow(QTreeWidgetItem* item);
    // Gives the item of this row its accessible description: the row's
    // state text.
    void updateRowText(const QLabel* row);

Q_SIGNALS:
    // A row acted on from the keyboard (its menu, Return or Space), once the
    // action has run.
    void rowActedByKeyboard(QTreeWidgetItem* item);

    // An item in view has no row widget. The receiver may install one; the
    // tree asks again after each layout and scroll until every item in view
    // has its row.
    void rowWidgetNeeded(QTreeWidgetItem* item);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void requestRowsInView();
    QLabel* rowOf(QTreeWidgetItem* item);
    QTreeWidgetItem* itemOfRow(const QLabel* row) const;

    QColor m_selectedBackground;
    // Installing a row lays the tree out again, which asks for rows again.
    bool m_requestingRows = false;
};

// Top-level row ("ROBOTS") with a context menu "Connect All" / "Disconnect
// All". Members are open to the owner.
class TreeHeader : public QLabel
{
    Q_OBJECT

public:
    explicit TreeHeader(const QString& text);
    ~TreeHeader() override;

    QLabel* label = nullptr;
    QAction* connectAllAction = nullptr;
    QAction* disconnectAllAction = nullptr;
    QMenu* menu = nullptr;
    QString styleText;

Q_SIGNALS:
    void connectAction();
    void disconnectAction();

public Q_SLOTS:
    void connectClicked();
    void disconnectClicked();

protected:
    // Swallows releases so they do not reach the tree (presses still do).
    void mouseReleaseEvent(QMouseEvent* event) override;

private Q_SLOTS:
    void onContextMenu(QPoint point);
};

// A robot row: lock icon, name, unread badge and a context menu Connect,
// Logs, Clear, Disconnect, Lock/Unlock. Members are open to the owner, which
// reads the name from nameLabel and sets its "connected" property.
class TreeItem : public QLabel
{
    Q_OBJECT

public:
    explicit TreeItem(const QString& text);
    ~TreeItem() override;

    QLabel* lockIcon = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* badge = nullptr;
    QAction* actConnect = nullptr;
    QAction* actLogs = nullptr;
    QAction* actClear = nullptr;
    QAction* actDisconnect = nullptr;
    QAction* actLock = nullptr;
    QMenu* menu = nullptr;
    int unread = 0;
    QString styleText;
    QString state;

    // Adds to the unread count and shows the badge ("9+" above nine).
    void addUnread(int count);
    // Resets the count to 0 and hides the badge.
    void clearUnread();
    int unreadCount() const { return unread; }
    void setLockVisible(bool visible);
    // The row's state as a screen reader says it after the name
    // ("connected", "offline"); ", locked" follows while the lock shows.
    void setStateText(const QString& state);
    QString stateText() const;
    // "NAME, STATE" (and ", locked").
    QString accessibleText() const;
    // The amber look of a robot whose runner ended and that waits for, or
    // runs, its next attempt; `nextAttempt` is the name's tooltip meanwhile.
    void setReconnecting(bool reconnecting, const QString& nextAttempt = QString());
    // Sets the Lock action's check state and text without reporting it.
    void setLockChecked(bool checked);

Q_SIGNALS:
    void connectAction();
    void logsAction();
    void clearAction();
    void disconnectAction();
    void lockAction(bool locked);

public Q_SLOTS:
    void connectClicked();
    void logsClicked();
    void clearClicked();
    void disconnectClicked();
    void lockClicked();

protected:
    // Swallows releases so they do not reach the tree (presses still do).
    void mouseReleaseEvent(QMouseEvent* event) override;

private Q_SLOTS:
    void onContextMenu(QPoint point);

private:
    void updateAccessibleText();
};
