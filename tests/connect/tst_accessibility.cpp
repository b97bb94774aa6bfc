// What assistive technology gets from the window: no character of a secret
// field in any accessibility event, the robot tree by keyboard, rows that
// carry their state, and names for every widget the keyboard reaches.

#include "connect/accessibility.h"
#include "connect/connectdialog.h"
#include "connect/pageforms.h"
#include "connect/styleddialogform.h"
#include "widgets/treewidget.h"

#include "testenv.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <functional>

namespace {

// Every text an accessibility event carried, as the platform's bridge
// would have been handed it.
QStringList carried;

// Called synchronously for an event that may live on its sender's stack, so the texts are copied
// out and the event is not kept. Entries pile up across tests: a test that looks at them clears
// the list first.
void record(QAccessibleEvent* event)
{
    switch (event->type()) {
    case QAccessible::TextInserted:
        carried << static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
        break;
    case QAccessible::TextRemoved:
        carried << static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved();
        break;
    case QAccessible::TextUpdated:
        // An update holds the old and the new text, and either could give a secret away, so it
        // adds two entries, the old one first.
        carried << static_cast<QAccessibleTextUpdateEvent*>(event)->textRemoved()
                << static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
        break;
    case QAccessible::ValueChanged:
        carried << static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
        break;
    default:
        break;
    }
}

// Compares single characters rather than the whole string, so even one leaked letter counts: with
// the secret "globex7", a recorded "7" is enough for true. An empty list gives false, so a caller
// must also make sure that something was recorded.
bool carriesAnyOf(const QString& secret)
{
    for (const QString& text : std::as_const(carried)) {
        for (QChar c : secret) {
            if (text.contains(c))
                return true;
        }
    }
    return false;
}

} // namespace

// Some tests feed hand-made events through the guard and look at what record() stored; others
// build a form, a whole ConnectDialog or the small Tree at the end of the class and query its
// accessible interfaces. The recorder and the installed hooks are shared by the whole run, while
// widgets are made afresh in each test.
class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The recorder stands where the platform's bridge would: the guard
        // hands it what it lets through.
        QAccessible::installUpdateHandler(record);
        // Comes after the recorder, which has to be in place already to be handed events.
        halvik::a11y::installPasswordGuard();
        halvik::a11y::installFactories();
    }

    // The pictures of each page and dialog are decoration: a screen reader
    // passes over them. Pages that are built late are not built by a
    // window's start, so each form is built here on its own.
    void picturesAreDecorative_data()
    {
        using Build = std::function<void(QWidget*)>;
        // Build is just an alias, so this column has the same type as the one QFETCH spells out in
        // the test.
        QTest::addColumn<Build>("build");
        // The builders copy the font, because they run after this function has returned.
        const QFont font;
        QTest::newRow("sign-in page")
            << Build([font](QWidget* page) { ConnectPageForm().setupUi(page, font); });
        QTest::newRow("no robots page")
            << Build([font](QWidget* page) { NoRobotsPageForm().setupUi(page, font); });
        QTest::newRow("offline page")
            << Build([font](QWidget* page) { OfflinePageForm().setupUi(page, font, false, false); });
        // Both forms go on the same page, so the single picture expected below is counted over the
        // two together.
        QTest::newRow("logs page with its toolbar") << Build([font](QWidget* page) {
            LogsPageForm().setupUi(page, QStringLiteral("Log of r"), font);
            LogsToolbarForm().setupUi(page, QStringLiteral("r"), font, font);
        });
        QTest::newRow("styled dialog") << Build([font](QWidget* page) {
            // A child of the page, so that the search for labels reaches into the dialog and the
            // page deletes it.
            auto* dialog = new QDialog(page);
            StyledDialogForm().setupUi(dialog, DialogIcon::Warning, QStringLiteral("T"), QStringLiteral("X"),
                                       true, false, font, font);
        });
    }

    void picturesAreDecorative()
    {
        QFETCH(std::function<void(QWidget*)>, build);
        QWidget page;
        build(&page);
        // A hidden widget is invisible to a screen reader anyway.
        page.show();
        // Showing the page does not show children that were hidden explicitly, nor a dialog, which
        // is a window of its own. Left hidden, their pictures would report invisible for that
        // reason and the check would prove nothing.
        for (QWidget* w : page.findChildren<QWidget*>())
            w->show();
        int found = 0;
        for (QLabel* label : page.findChildren<QLabel*>()) {
            // Labels that hold text have no pixmap and are not decoration.
            if (label->pixmap().isNull())
                continue;
            ++found;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
            QVERIFY(iface);
            QVERIFY2(iface->state().invisible, qPrintable(label->objectName()));
        }
        // Also keeps the test from passing when the loop met no picture at all.
        QCOMPARE(found, 1); // each has one picture
    }

    // The search toggles sit at the field's end, the last added leftmost:
    // Tab still goes through the toolbar left to right.
    void toolbarTabOrderIsLeftToRight()
    {
        QWidget page;
        const QFont font;
        LogsPageForm logs;
        logs.setupUi(&page, QStringLiteral("Log of r"), font);
        LogsToolbarForm toolbar;
        toolbar.setupUi(&page, QStringLiteral("r"), font, font);
        QStringList stops;
        // The focus chain is a ring, so the walk ends when it is back at the search field, or once
        // three stops are found. Widgets that Tab does not reach are stepped over.
        for (QWidget* w = toolbar.search->nextInFocusChain(); w != toolbar.search && stops.size() < 3;
             w = w->nextInFocusChain()) {
            if (w->focusPolicy() & Qt::TabFocus)
                stops << w->objectName();
        }
        QCOMPARE(stops, QStringList({QStringLiteral("case_sensitive"), QStringLiteral("word_match"),
                                     QStringLiteral("clear_logs")}));
    }

    // The events a line edit sends as it is typed into, edited and set,
    // each through the guard. (Qt sends none without a platform bridge, as
    // here: they are made as the line edit makes them.)
    void secretFieldsCarryOnlyTheMask_data()
    {
        // The echo mode travels as an int and is cast back in the test.
        QTest::addColumn<int>("echo");
        QTest::addColumn<bool>("secret");
        // The control row: it shows that plain text does get to the recorder, so its absence in
        // the other rows means something.
        QTest::newRow("normal (the recorder sees typing)") << int(QLineEdit::Normal) << false;
        QTest::newRow("password") << int(QLineEdit::Password) << true;
        QTest::newRow("password echo on edit") << int(QLineEdit::PasswordEchoOnEdit) << true;
        QTest::newRow("no echo") << int(QLineEdit::NoEcho) << true;
    }

    void secretFieldsCarryOnlyTheMask()
    {
        QFETCH(int, echo);
        QFETCH(bool, secret);
        QLineEdit field;
        field.setEchoMode(QLineEdit::EchoMode(echo));
        // Drops what earlier rows and tests left in the shared list.
        carried.clear();

        // Typing, deleting, replacing and setting in turn. Unmasked, they would be recorded as
        // five texts: "globex7", "7", "globex", "xylophone" and "quartz". The distinct words bring
        // in letters that typing alone would not cover.
        const QString typed = QStringLiteral("globex7");
        QAccessibleTextInsertEvent insert(&field, 0, typed);
        halvik::a11y::guardEvent(&insert);
        QAccessibleTextRemoveEvent remove(&field, 6, QStringLiteral("7"));
        halvik::a11y::guardEvent(&remove);
        QAccessibleTextUpdateEvent update(&field, 0, QStringLiteral("globex"), QStringLiteral("xylophone"));
        halvik::a11y::guardEvent(&update);
        QAccessibleValueChangeEvent value(&field, QStringLiteral("quartz"));
        halvik::a11y::guardEvent(&value);

        // A normal field only has to let the typed text through; the mask checks below do not
        // apply to it.
        if (!secret) {
            QVERIFY(carriesAnyOf(typed));
            return;
        }
        // Every letter of all the texts sent is looked for, those of the replacement and the set
        // value included. On failure the recorded texts are printed, split by bars.
        QVERIFY2(!carriesAnyOf(typed + QStringLiteral("xylophonequartz")),
                 qPrintable(carried.join(QLatin1Char('|'))));
        // The mask for one character, taken from the guard's own code so that the test does not
        // fix which character the style uses.
        const QString mask = halvik::a11y::maskOf(&field, 1);
        if (echo == QLineEdit::NoEcho) {
            QVERIFY(mask.isEmpty());
            // Joining accepts both outcomes: no event passed on, or events passed on with empty
            // texts.
            QCOMPARE(carried.join(QString()), QString());
            return;
        }
        // Typing is still heard: as many mask characters as were typed.
        QCOMPARE(carried.value(0), QString(typed.size(), mask.at(0)));
        // Here only the characters are compared, not the lengths: the check above already settled
        // the length for the typed text, seven mask characters for "globex7".
        for (const QString& text : std::as_const(carried)) {
            for (QChar c : text)
                QCOMPARE(QString(c), mask);
        }
    }

    // The mode is read for each event: a field made secret after it was
    // made is guarded from then on.
    void echoModeIsReadPerEvent()
    {
        QLineEdit field;
        field.setEchoMode(QLineEdit::Password);
        carried.clear();
        QAccessibleTextInsertEvent insert(&field, 0, QStringLiteral("hunter2"));
        halvik::a11y::guardEvent(&insert);
        // Without this, a guard that swallowed the event would pass the next check too.
        QVERIFY(!carried.isEmpty());
        QVERIFY(!carriesAnyOf(QStringLiteral("hunter2")));
    }

    void returnDoesTheFirstEnabledAction_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("connectEnabled");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Return, offline") << int(Qt::Key_Return) << true << QStringLiteral("connect");
        // With connect disabled the key has to fall through to the next enabled action, which is
        // logs.
        QTest::newRow("Return, connected") << int(Qt::Key_Return) << false << QStringLiteral("logs");
        QTest::newRow("Enter, offline") << int(Qt::Key_Enter) << true << QStringLiteral("connect");
        QTest::newRow("Space, connected") << int(Qt::Key_Space) << false << QStringLiteral("logs");
    }

    void returnDoesTheFirstEnabledAction()
    {
        QFETCH(int, key);
        QFETCH(bool, connectEnabled);
        QFETCH(QString, expected);
        Tree t;
        // Only the connect action is switched; the other actions stay as the row made them.
        t.row->actConnect->setEnabled(connectEnabled);
        QStringList done;
        connect(t.row, &TreeItem::connectAction, &t.tree, [&] { done << QStringLiteral("connect"); });
        connect(t.row, &TreeItem::logsAction, &t.tree, [&] { done << QStringLiteral("logs"); });
        QSignalSpy acted(&t.tree, &TreeWidget::rowActedByKeyboard);
        t.tree.setCurrentItem(t.item);
        QTest::keyClick(&t.tree, Qt::Key(key));
        // Comparing the whole list also catches a key press that sets off both actions.
        QCOMPARE(done, QStringList{expected});
        QCOMPARE(acted.size(), 1);
    }

    void menuKeysOpenTheCurrentRowsMenu_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("onHeader");
        QTest::newRow("Menu on a robot") << int(Qt::Key_Menu) << int(Qt::NoModifier) << false;
        QTest::newRow("Shift+F10 on a robot") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Menu on ROBOTS") << int(Qt::Key_Menu) << int(Qt::NoModifier) << true;
        QTest::newRow("Shift+F10 on ROBOTS") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true;
    }

    void menuKeysOpenTheCurrentRowsMenu()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, onHeader);
        // The window's filter turns Shift+F10 into a context menu request.
        ConnectDialog window(nullptr);
        Tree t;
        t.tree.setCurrentItem(onHeader ? t.header : t.item);
        t.tree.activateWindow();
        t.tree.setFocus();
        // QApplication::focusWidget() is null while no window of the program is active, and the
        // key is sent to that widget.
        QVERIFY(QTest::qWaitForWindowActive(&t.tree));
        QMenu* expected = onHeader ? t.headerRow->menu : t.row->menu;
        QMenu* opened = nullptr;
        // Set up before the key is sent: if the menu runs its own event loop, keyClick() does not
        // return until the menu closes, and this timer is what closes it. It also notes which menu
        // was open.
        QTimer::singleShot(50, [&] {
            opened = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (opened)
                opened->close();
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // When the menu opens without blocking, keyClick() returns before the timer has fired, so
        // the result is waited for.
        QTRY_VERIFY(opened);
        QCOMPARE(opened, expected);
        QVERIFY(opened->property(halvik::widgets::windowMenuProperty).toBool());
    }

    void rowsCarryTheirState()
    {
        // Follows one row through its states. The row passes its state on to the tree item's
        // description, with ", locked" added while the lock shows, and its own accessible name
        // puts the robot's name in front of that.
        Tree t;
        QCOMPARE(t.item->data(0, Qt::AccessibleTextRole).toString(), QStringLiteral("Invoice Processor"));
        t.row->setStateText(QStringLiteral("offline"));
        QCOMPARE(t.item->data(0, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("offline"));
        t.row->setLockVisible(true);
        QCOMPARE(t.item->data(0, Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("offline, locked"));
        QCOMPARE(t.row->accessibleName(), QStringLiteral("Invoice Processor, offline, locked"));
        t.row->setStateText(QStringLiteral("connected"));
        // Hiding the lock has to take the suffix away again: "offline, locked" ends up as plain
        // "connected".
        t.row->setLockVisible(false);
        QCOMPARE(t.item->data(0, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("connected"));
        // The name stays the robot's: it is what the row is found and built by.
        QCOMPARE(t.item->data(0, Qt::AccessibleTextRole).toString(), QStringLiteral("Invoice Processor"));
    }

    // A state given before the row is in the tree reaches its item once it is.
    void stateGivenBeforeTheRowIsInstalled()
    {
        // Made without a row widget, so t.row is null here and the item has no description yet.
        Tree t(false);
        auto* row = new TreeItem(QStringLiteral("HR Onboarding"));
        row->setStateText(QStringLiteral("offline"));
        // The tree takes ownership of the row from here on.
        t.tree.setItemWidget(t.item, 0, row);
        // Polled, since the description may arrive only after events have been processed.
        QTRY_COMPARE(t.item->data(0, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("offline"));
    }

    void leavesAreNotExpanded()
    {
        Tree t;
        QVERIFY(t.header->isExpanded());
        // The Tree constructor calls expandAll(), yet a robot row, having no children, must not
        // count as expanded.
        QVERIFY(!t.tree.isExpanded(t.tree.indexOfItem(t.item)));
    }

    // Every widget Tab reaches in the window is named, and no invisible or
    // inert one is among them.
    void tabStopsAreNamedAndLive()
    {
        ConnectDialog window(nullptr);
        // Children of a window that is not on screen are not visible, and the loop would skip them
        // all. Nothing here calls show(): the test counts on the window having shown itself.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList unnamed;
        QStringList stops;
        QWidget* start = &window;
        QWidget* w = start->nextInFocusChain();
        // The focus chain leads back to the window; the limit of 500 steps ends the test should it
        // ever not.
        for (int guard = 0; w && w != start && guard < 500; ++guard, w = w->nextInFocusChain()) {
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled())
                continue;
            // Object names are gathered so that the checks after the loop can ask who was, and was
            // not, among the stops.
            stops << w->objectName();
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            if (!iface || iface->text(QAccessible::Name).isEmpty())
                unnamed << QStringLiteral("%1 (%2)").arg(w->objectName(), w->metaObject()->className());
            // Scroll areas accept Tab by default, so one used purely for layout would become an
            // empty stop. The tree and the log view are the two that may be stops.
            QVERIFY2(!qobject_cast<QAbstractScrollArea*>(w) ||
                         w->objectName() == QLatin1String("robot_tree") ||
                         w->objectName() == QLatin1String("log_view"),
                     qPrintable(w->objectName()));
        }
        // Checked after the loop, so that one failure lists every unnamed widget.
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        QVERIFY(!stops.contains(QStringLiteral("btn_workspace_name")));
        QVERIFY(!stops.contains(QStringLiteral("selection_marker")));
        // Guards against a walk that found nothing, which would satisfy all the checks above.
        QVERIFY(!stops.isEmpty());
    }

    void placeholdersAreHidden()
    {
        ConnectDialog window(nullptr);
        for (QWidget* w : window.findChildren<QWidget*>()) {
            // Read as a property, so labels and buttons are handled alike; a widget without a text
            // property gives an empty string and is skipped. The two words are the texts Qt
            // Designer gives new labels and buttons.
            const QString text = w->property("text").toString();
            if (text != QLatin1String("TextLabel") && text != QLatin1String("PushButton"))
                continue;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            QVERIFY(iface);
            QVERIFY2(iface->state().invisible, qPrintable(w->objectName()));
            // Being invisible is not enough: the placeholder word must not be offered as a name
            // either.
            QVERIFY(iface->text(QAccessible::Name).isEmpty());
        }
    }

    void workspaceButtonSaysTheShownWorkspace()
    {
        ConnectDialog window(nullptr);
        QWidget* button = window.findChild<QWidget*>(QStringLiteral("workspace_button"));
        QVERIFY(button);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
        // The window was opened with no workspace chosen, and the button's name has to say what it
        // shows in that state.
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("New workspace"));
        QVERIFY(iface->state().checked);
        // Checked first, since the interface is null for a widget that offers no actions, and the
        // next line uses it.
        QVERIFY(iface->actionInterface());
        QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }

private:
    // A tree as the window makes it: ROBOTS with one robot row.
    struct Tree
    {
        // Without a row the robot's item is still made, but row stays null, for tests that install
        // their own.
        explicit Tree(bool withRow = true)
        {
            header = new QTreeWidgetItem(&tree, 0);
            headerRow = new TreeHeader(QStringLiteral("ROBOTS"));
            tree.setItemWidget(header, 0, headerRow);
            item = new QTreeWidgetItem(header, 0);
            item->setData(0, Qt::UserRole, QStringLiteral("rb-1"));
            item->setData(0, Qt::AccessibleTextRole, QStringLiteral("Invoice Processor"));
            if (withRow) {
                row = new TreeItem(QStringLiteral("Invoice Processor"));
                tree.setItemWidget(item, 0, row);
            }
            // Comes after the items are in, as only items that exist can be expanded.
            tree.expandAll();
            tree.show();
        }
        // Owns everything the pointers below refer to: items and row widgets are deleted with it,
        // so none of them may be used once the struct is gone.
        TreeWidget tree;
        QTreeWidgetItem* header = nullptr;
        TreeHeader* headerRow = nullptr;
        QTreeWidgetItem* item = nullptr;
        TreeItem* row = nullptr;
    };
};

HALVIK_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
