// The connect window without runner processes: loading workspaces, the
// sign-in form's checks, Remove, the log view with its counters and search,
// lock markers and the log folder. Robot rows come from a listing handed to
// the window directly; no runner can be found on PATH.

#include "urlcatcher.h"
#include "windowfixture.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QThread>
#include <QUrl>

using Probe = ConnectDialogProbe;

class TestWorkspaces : public QObject
{
    Q_OBJECT

private:
    SimulatorFixture* files = nullptr;
    ConnectDialog* window = nullptr;
    QByteArray savedPath;

    void openWindow() { window = new ConnectDialog(nullptr); }

    // The current workspace with the rows r1, r2 and r3 as if its runner had
    // listed them.
    Workspace* listed()
    {
        Workspace* ws = Probe::current(window);
        Probe::robotsListed(window, Probe::signIn(ws),
                            {new RobotInfo("r1", "Robot One"), new RobotInfo("r2", "Robot Two"),
                             new RobotInfo("r3", "Robot Three")});
        return ws;
    }

    // Selects a robot's row as a click would; this builds its session.
    Session* select(Workspace* ws, const QString& id)
    {
        QTreeWidgetItem* header = ws->tree->topLevelItem(0);
        for (int i = 0; i < header->childCount(); ++i) {
            if (header->child(i)->data(0, Qt::UserRole).toString() == id)
                ws->tree->setCurrentItem(header->child(i));
        }
        return ws->sessions.value(id);
    }

    static QStringList lines(LogView* view)
    {
        view->flush();
        const QString text = view->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

private Q_SLOTS:
    // A log off the screen keeps its lines in its ring and gives its
    // document up; back on the screen it shows the same lines, at the
    // selection and line it showed, or at the newest line when it was
    // following the end.
    void logViewOffTheScreen()
    {
        openWindow();
        Workspace* ws = listed();
        // The robot's log on the screen, as a connected robot has it.
        Session* r1 = select(ws, QStringLiteral("r1"));
        r1->currentPage = r1->logsPage;
        Probe::showWorkspace(window, ws);
        LogView* view = Probe::logView(r1);
        QVERIFY(view->isVisible());
        for (int i = 0; i < 300; ++i)
            Probe::receivedLog(window, r1, QStringLiteral("line %1").arg(i));
        view->flush();
        QScrollBar* bar = view->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        // A search hit near the top, the view scrolled there.
        // Its toolbar came with the page's first showing.
        auto* field = r1->logsPage->findChild<QLineEdit*>(QStringLiteral("search_edit"));
        QVERIFY(field && field->isVisible());
        field->setText(QStringLiteral("line 20"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(view->textCursor().selectedText(), QStringLiteral("line 20"));
        bar->setValue(15);

        // Off the screen: lines go on arriving (one with a break in it), the
        // document is given up after a moment.
        select(ws, QStringLiteral("r2"));
        QVERIFY(!view->isVisible());
        for (int i = 300; i < 400; ++i)
            Probe::receivedLog(window, r1, QStringLiteral("line %1").arg(i));
        Probe::receivedLog(window, r1, QStringLiteral("two\nparts"));
        QTRY_VERIFY(!view->holdsDocument());
        QCOMPARE(view->document()->blockCount(), 1);
        QCOMPARE(view->lines().size(), 402);

        // Back: every line, the selection and the place as they were.
        select(ws, QStringLiteral("r1"));
        QVERIFY(view->holdsDocument());
        QStringList shown = lines(view);
        QCOMPARE(shown.size(), 402);
        QCOMPARE(shown.at(399), QStringLiteral("12:00:00 INFO line 399"));
        QCOMPARE(shown.at(400), QStringLiteral("12:00:00 INFO two"));
        QCOMPARE(shown.at(401), QStringLiteral("parts"));
        QCOMPARE(view->textCursor().selectedText(), QStringLiteral("line 20"));
        QCOMPARE(view->textCursor().block().blockNumber(), 20);
        QCOMPARE(bar->value(), 15);
        // Searching on goes from the selection.
        field->setText(QStringLiteral("line 3"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(view->textCursor().block().blockNumber(), 30);

        // A reader at the newest line is there again after lines came while
        // the view was away.
        bar->setValue(bar->maximum());
        select(ws, QStringLiteral("r2"));
        QTRY_VERIFY(!view->holdsDocument());
        for (int i = 0; i < LogView::maxLines; ++i)
            Probe::receivedLog(window, r1, QStringLiteral("more %1").arg(i));
        select(ws, QStringLiteral("r1"));
        QCOMPARE(bar->value(), bar->maximum());
        shown = lines(view);
        QCOMPARE(shown.size(), LogView::maxLines);
        QCOMPARE(shown.first(), QStringLiteral("12:00:00 INFO more 0"));
        QCOMPARE(view->document()->blockCount(), LogView::maxLines);

        // A robot never shown: its lines read the same as a shown one's.
        Session* r3 = select(ws, QStringLiteral("r3"));
        select(ws, QStringLiteral("r1"));
        Probe::receivedLog(window, r3, QStringLiteral("unseen"));
        QCOMPARE(lines(Probe::logView(r3)), QStringList{"12:00:00 INFO unseen"});
    }

    void init()
    {
        files = new SimulatorFixture;
        savedPath = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
    }

    void cleanup()
    {
        closeAllDialogs();
        delete window;
        window = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qputenv("PATH", savedPath);
        delete files;
        files = nullptr;
    }

    void loadsStoredWorkspacesInFileOrder_data()
    {
        QTest::addColumn<bool>("largeFile");
        QTest::newRow("read as the window is made") << false;
        QTest::newRow("read while the window shows it is loading") << true;
    }

    void loadsStoredWorkspacesInFileOrder()
    {
        QFETCH(bool, largeFile);
        const qint64 immediateReadBytes = ConnectDialog::immediateReadBytes;
        const auto restore = qScopeGuard([=] { ConnectDialog::immediateReadBytes = immediateReadBytes; });
        if (largeFile)
            ConnectDialog::immediateReadBytes = 0;
        files->writeCredentials({{QStringLiteral("acme.halvik.app"),
                                  QStringLiteral("me@acme.example"),
                                  QStringLiteral("pässword"),
                                  {"r1", "r2"}},
                                 {QStringLiteral("half.halvik.app"), QStringLiteral("x@y.z"), QString(), {}},
                                 {QStringLiteral("beta.halvik.app"),
                                  QStringLiteral("b@beta.example"),
                                  QStringLiteral("secret77"),
                                  {}}});
        openWindow();
        if (largeFile) {
            // Nothing to sign in to until the list is there.
            QVERIFY(window->property("loading").toBool());
            QCOMPARE(Probe::shownPage(window)->objectName(), QStringLiteral("loading_page"));
            QVERIFY(!window->findChild<QWidget*>(QStringLiteral("btn_add_workspace"))->isEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(!window->property("loading").toBool(), 10000);
            QVERIFY(window->findChild<QWidget*>(QStringLiteral("btn_add_workspace"))->isEnabled());
        }
        const QList<Workspace*> all = Probe::workspaces(window);
        QCOMPARE(all.size(), 2);
        QCOMPARE(Probe::current(window), all.at(1));
        // A workspace not shown has its form built only when it is needed.
        QVERIFY(!Probe::signIn(all.at(0))->connectPage);
        Session* acme = Probe::form(window, all.at(0));
        QCOMPARE(acme->workspaceEdit->text(), QStringLiteral("acme.halvik.app"));
        QCOMPARE(acme->usernameEdit->text(), QStringLiteral("me@acme.example"));
        QCOMPARE(acme->passwordEdit->text(), QStringLiteral("pässword"));
        // Masked with the bullet the window's face has, also on the form
        // built before the window was first shown.
        QCOMPARE(acme->passwordEdit->displayText(), QString(8, QChar(0x2022)));
        QCOMPARE(Probe::form(window, all.at(1))->passwordEdit->displayText(), QString(8, QChar(0x2022)));
        QCOMPARE(all.at(0)->robots, (QStringList{"r1", "r2"}));
        QVERIFY(!all.at(0)->loginInfo());
        QVERIFY(Probe::signIn(all.at(1))->signInButton->isEnabled());
        QVERIFY(Probe::tabBar(window)->isHidden());

        // Rows sit between "Add Workspace" and the stretch, in file order.
        auto* column = window->findChild<QVBoxLayout*>(QStringLiteral("scroll_v_layout"));
        if (!largeFile) {
            QCOMPARE(column->indexOf(all.at(0)->rowWidget), 1);
            QCOMPARE(column->indexOf(all.at(1)->rowWidget), 2);
            QCOMPARE(column->count(), 5);
        }
        QCoreApplication::processEvents();
        const auto top = [this](QWidget* widget) {
            return widget->mapTo(window, QPoint()).y();
        };
        QVERIFY(all.at(0)->rowWidget->isVisible() && all.at(1)->rowWidget->isVisible());
        QVERIFY(top(column->itemAt(0)->widget()) < top(all.at(0)->rowWidget));
        QVERIFY(top(all.at(0)->rowWidget) < top(all.at(1)->rowWidget));
        QVERIFY(top(all.at(1)->rowWidget) < top(window->findChild<QWidget*>(QStringLiteral("versionText"))));
    }

    // Stored workspaces ws0.halvik.app, ws1.halvik.app, ... in file order.
    static QList<CredentialFixture> numberedEntries(int count)
    {
        QList<CredentialFixture> entries;
        for (int i = 0; i < count; ++i)
            entries.append({QStringLiteral("ws%1.halvik.app").arg(i),
                            QStringLiteral("u%1@x.example").arg(i),
                            QStringLiteral("password%1").arg(i),
                            {}});
        return entries;
    }

    // A list longer than the column: the window opens with the rows it shows
    // and the last workspace; the rows between follow once it is painted, in
    // their place in the list.
    void longListFillsInAfterTheFirstPaint()
    {
        const QList<CredentialFixture> entries = numberedEntries(40);
        files->writeCredentials(entries);
        openWindow();
        const QList<Workspace*> first = Probe::workspaces(window);
        QVERIFY2(first.size() > 2 && first.size() < 40, qPrintable(QString::number(first.size())));
        QCOMPARE(Probe::current(window), first.last());
        QCOMPARE(first.last()->storedAddress, QStringLiteral("ws39.halvik.app"));
        QCOMPARE(Probe::shownPage(window), Probe::signIn(first.last())->connectPage);
        // The rows there before the paint fill the column: a row after them
        // would begin at or below its bottom edge, so those added later
        // never appear where the first paint shows.
        auto* viewport = window->findChild<QScrollArea*>(QStringLiteral("scrollArea_2"))->viewport();
        const QWidget* lowest = first.at(first.size() - 2)->rowWidget;
        const int spacing = window->findChild<QBoxLayout*>(QStringLiteral("scroll_v_layout"))->spacing();
        QVERIFY2(lowest->mapTo(viewport, QPoint(0, lowest->height() + spacing)).y() >= viewport->height(),
                 qPrintable(QString::number(first.size())));

        QTRY_COMPARE_WITH_TIMEOUT(Probe::workspaces(window).size(), 40, 5000);
        QCOMPARE(Probe::current(window), first.last());
        QCoreApplication::processEvents();
        const QList<Workspace*> all = Probe::workspaces(window);
        auto* column = window->findChild<QWidget*>(QStringLiteral("scrollAreaWidgetContents_2"));
        int above = -1;
        for (int i = 0; i < all.size(); ++i) {
            QCOMPARE(all.at(i)->storedAddress, entries.at(i).address);
            QCOMPARE(Probe::form(window, all.at(i))->usernameEdit->text(), entries.at(i).identity);
            QVERIFY(all.at(i)->rowWidget->isVisibleTo(column));
            const int y = all.at(i)->rowWidget->mapTo(column, QPoint()).y();
            QVERIFY2(y > above, qPrintable(entries.at(i).address));
            above = y;
        }
    }

    // A large file fills the list a few rows each turn: a workspace picked
    // meanwhile stays shown when the list is done, and the rows of every
    // turn end up in the file's order.
    void workspacePickedWhileTheListFillsStaysShown()
    {
        const qint64 immediateReadBytes = ConnectDialog::immediateReadBytes;
        const auto restore = qScopeGuard([=] { ConnectDialog::immediateReadBytes = immediateReadBytes; });
        ConnectDialog::immediateReadBytes = 0;
        const QList<CredentialFixture> entries = numberedEntries(600);
        files->writeCredentials(entries);
        openWindow();
        // One turn at a time, until the first rows are there.
        QElapsedTimer clock;
        clock.start();
        while (Probe::workspaces(window).isEmpty() && clock.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        QVERIFY(window->property("loading").toBool());
        const QList<Workspace*> first = Probe::workspaces(window);
        QVERIFY2(!first.isEmpty() && first.size() < entries.size(),
                 qPrintable(QString::number(first.size())));
        Probe::showWorkspace(window, first.at(0));

        QTRY_VERIFY_WITH_TIMEOUT(!window->property("loading").toBool(), 20000);
        const QList<Workspace*> all = Probe::workspaces(window);
        QCOMPARE(all.size(), entries.size());
        QCOMPARE(Probe::current(window), first.at(0));
        QCOMPARE(Probe::shownPage(window), Probe::signIn(first.at(0))->connectPage);
        for (int i = 0; i < all.size(); ++i)
            QCOMPARE(all.at(i)->storedAddress, entries.at(i).address);
    }

    // Only the current workspace's row shows its selection marker, and a row
    // lays its button out in the same place whether or not it has one yet.
    void selectionMarkerFollowsTheCurrentWorkspace()
    {
        files->writeCredentials(numberedEntries(3));
        openWindow();
        const QList<Workspace*> all = Probe::workspaces(window);
        QCOMPARE(all.size(), 3);
        auto marker = [](const Workspace* ws) {
            return ws->rowLayout->itemAt(0)->widget();
        };
        auto markerShown = [&](const Workspace* ws) {
            return marker(ws) && !marker(ws)->isHidden();
        };
        auto buttonX = [](const Workspace* ws) {
            ws->rowLayout->activate();
            return ws->rowLayout->itemAt(1)->widget()->x();
        };
        QVERIFY(markerShown(all.at(2)));
        QVERIFY(!markerShown(all.at(0)) && !markerShown(all.at(1)));
        QCOMPARE(buttonX(all.at(0)), buttonX(all.at(2)));

        Probe::showWorkspace(window, all.at(0));
        QVERIFY(markerShown(all.at(0)));
        QVERIFY(!markerShown(all.at(2)) && marker(all.at(2)));
        QCOMPARE(marker(all.at(0))->x(), marker(all.at(2))->x());
        for (const Workspace* ws : all)
            QCOMPARE(buttonX(ws), buttonX(all.at(2)));
    }

    void incompleteEntryLeavesOneEmptyWorkspace_data() { loadsStoredWorkspacesInFileOrder_data(); }

    void incompleteEntryLeavesOneEmptyWorkspace()
    {
        QFETCH(bool, largeFile);
        const qint64 immediateReadBytes = ConnectDialog::immediateReadBytes;
        const auto restore = qScopeGuard([=] { ConnectDialog::immediateReadBytes = immediateReadBytes; });
        if (largeFile)
            ConnectDialog::immediateReadBytes = 0;
        files->writeCredentials(
            {{QStringLiteral("half.halvik.app"), QStringLiteral("x@y.z"), QString(), {}}});
        openWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!window->property("loading").toBool(), 10000);
        QCOMPARE(Probe::workspaces(window).size(), 1);
        Session* s = Probe::signIn(Probe::current(window));
        QVERIFY(s->workspaceEdit->text().isEmpty());
        QVERIFY(!s->signInButton->isEnabled());
        QCOMPARE(Probe::shownPage(window), s->connectPage);
        QVERIFY(window->findChild<QWidget*>(QStringLiteral("ws_widget"))->isHidden());
        QVERIFY(window->findChild<QWidget*>(QStringLiteral("treeView"))->isHidden());
    }

    // Sign In and Return follow one rule: Return submits exactly when the
    // button is available, and a field that keeps it unavailable says why.
    void signInChecks_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("hint"); // the one hint shown, or none
        const QString user = QStringLiteral("me@acme.example");
        const QString address = QStringLiteral("acme.halvik.app");
        const QString seven = QStringLiteral("1234567");
        const QString ws = QStringLiteral("workspace_hint");
        QTest::newRow("all valid") << address << user << seven << true << QString();
        QTest::newRow("password of six")
            << address << user << QStringLiteral("123456") << false << QStringLiteral("password_hint");
        QTest::newRow("bare name, completed") << QStringLiteral("acme") << user << seven << true << QString();
        QTest::newRow("address ending in dot") << QStringLiteral("acme.") << user << seven << false << ws;
        QTest::newRow("address starting with dot")
            << QStringLiteral(".acme.app") << user << seven << false << ws;
        QTest::newRow("suffix starting with digit")
            << QStringLiteral("acme.1app") << user << seven << false << ws;
        QTest::newRow("address with underscore")
            << QStringLiteral("ac_me.halvik.app") << user << seven << true << QString();
        QTest::newRow("address with space") << QStringLiteral("ac me.app") << user << seven << false << ws;
        QTest::newRow("bare name with space") << QStringLiteral("ac me") << user << seven << false << ws;
        QTest::newRow("user without at") << address << QStringLiteral("me.acme.example") << seven << false
                                         << QStringLiteral("username_hint");
        QTest::newRow("user without domain dot")
            << address << QStringLiteral("me@acme") << seven << false << QStringLiteral("username_hint");
        QTest::newRow("user with plus")
            << address << QStringLiteral("me+x@acme.example") << seven << true << QString();
        // Empty fields show their placeholders, not hints.
        QTest::newRow("empty password") << address << user << QString() << false << QString();
    }

    void signInChecks()
    {
        QFETCH(QString, address);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        QFETCH(QString, hint);
        openWindow();
        window->show();
        Workspace* ws = Probe::current(window);
        Session* s = Probe::signIn(ws);
        s->workspaceEdit->setText(address);
        s->usernameEdit->setText(user);
        s->passwordEdit->setText(password);
        QCOMPARE(s->signInButton->isEnabled(), enabled);

        QStringList shown;
        for (const char* name : {"workspace_hint", "username_hint", "password_hint"}) {
            auto* label = s->connectPage->findChild<QLabel*>(QLatin1String(name));
            QVERIFY(label);
            if (label->isVisible()) {
                QVERIFY(!label->text().isEmpty());
                shown.append(QLatin1String(name));
            }
        }
        QCOMPARE(shown, hint.isEmpty() ? QStringList() : QStringList{hint});

        // Return in the password field submits exactly when the button would.
        QTest::keyClick(s->passwordEdit, Qt::Key_Return);
        QCOMPARE(ws->loginInfo() != nullptr, enabled);
    }

    void returnCompletesTheAddress_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("completed");
        QTest::addColumn<bool>("submitted");
        QTest::addColumn<bool>("byButton");
        QTest::newRow("bare name") << QStringLiteral("acme") << QStringLiteral("acme.halvik.app") << true
                                   << false;
        QTest::newRow("bare name, Sign In")
            << QStringLiteral("acme") << QStringLiteral("acme.halvik.app") << true << true;
        QTest::newRow("full address")
            << QStringLiteral("acme.other.io") << QStringLiteral("acme.other.io") << true << false;
        QTest::newRow("empty") << QString() << QStringLiteral(".halvik.app") << false << false;
    }

    void returnCompletesTheAddress()
    {
        QFETCH(QString, typed);
        QFETCH(QString, completed);
        QFETCH(bool, submitted);
        QFETCH(bool, byButton);
        openWindow();
        Workspace* ws = Probe::current(window);
        Session* s = Probe::signIn(ws);
        s->usernameEdit->setText(QStringLiteral("me@acme.example"));
        s->passwordEdit->setText(QStringLiteral("1234567"));
        s->workspaceEdit->setText(typed);
        if (byButton)
            s->signInButton->click();
        else
            QTest::keyClick(s->workspaceEdit, Qt::Key_Return);
        QCOMPARE(s->workspaceEdit->text(), completed);
        // A submitted form records the attempt (its runner cannot start here).
        QCOMPARE(ws->loginInfo() != nullptr, submitted);
        if (submitted)
            QCOMPARE(ws->loginInfo()->workspace, completed);
    }

    void fieldsRefuseMoreThan128Characters()
    {
        openWindow();
        Session* s = Probe::signIn(Probe::current(window));
        s->workspaceEdit->setText(QString(130, QLatin1Char('a')));
        QCOMPARE(s->workspaceEdit->text().size(), 128);
    }

    void addressHeldByAnotherWorkspaceIsRefused()
    {
        openWindow();
        Workspace* first = listed(); // signed in under the address typed below
        Probe::signIn(first)->workspaceEdit->setText(QStringLiteral("acme.halvik.app"));
        Probe::robotsListed(window, Probe::signIn(first), {});
        QCOMPARE(Probe::connectedWorkspace(window, QStringLiteral("acme.halvik.app")), first);

        Workspace* second = Probe::addWorkspace(window);
        Session* s = Probe::signIn(second);
        s->workspaceEdit->setText(QStringLiteral("acme.halvik.app"));
        s->usernameEdit->setText(QStringLiteral("me@acme.example"));
        s->passwordEdit->setText(QStringLiteral("1234567"));
        s->signInButton->click();
        QCOMPARE(visibleDialogs().size(), 1);
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_title"), QStringLiteral("Already connected"));
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_text"),
                 QStringLiteral("This workspace is already connected."));
        QVERIFY(s->signInButton->isEnabled());
        QVERIFY(!second->loginInfo());
    }

    // A robot of a workspace whose address another workspace holds is not
    // connected; its row is left ready to try again.
    void refusedConnectLeavesTheRowOffline()
    {
        const QString address = QStringLiteral("acme.halvik.app");
        openWindow();
        Workspace* first = listed();
        first->setLoginInfo(
            new LoginInfo(address, QStringLiteral("me@acme.example"), QStringLiteral("1234567")));
        Workspace* second = Probe::addWorkspace(window);
        Probe::form(window, second)->workspaceEdit->setText(address);
        Probe::robotsListed(window, Probe::signIn(second), {});
        QCOMPARE(Probe::connectedWorkspace(window, address), second);

        Probe::showWorkspace(window, first);
        TreeItem* row = Probe::row(first, QStringLiteral("r1"));
        row->actConnect->activate(QAction::Trigger);
        QCOMPARE(dialogText(visibleDialogs().value(0), "dialog_title"), QStringLiteral("Already connected"));
        QTRY_VERIFY(row->actConnect->isEnabled());
        QVERIFY(!row->actDisconnect->isEnabled());
        QVERIFY(!first->sessions.contains(QStringLiteral("r1")));
        QVERIFY(first->robots.isEmpty());
    }

    void removeAsksAndDeletesTheEntry()
    {
        files->writeCredentials({{QStringLiteral("acme.halvik.app"),
                                  QStringLiteral("me@acme.example"),
                                  QStringLiteral("secret77"),
                                  {}},
                                 {QStringLiteral("keep.halvik.app"),
                                  QStringLiteral("k@keep.example"),
                                  QStringLiteral("secret77"),
                                  {}}});
        openWindow();
        Workspace* acme = Probe::workspaces(window).first();
        // The entry goes by the address it was stored under, not by what the
        // form says now: here that names the other workspace's entry.
        Probe::form(window, acme)->workspaceEdit->setText(QStringLiteral("keep.halvik.app"));

        acme->removeAction->activate(QAction::Trigger);
        QCOMPARE(
            dialogText(visibleDialogs().value(0), "dialog_text"),
            QStringLiteral("Workspace credentials and vault secrets will be removed from your machine. Do "
                           "you want to continue?"));
        answerDialog(visibleDialogs().first(), QStringLiteral("No"));
        QCOMPARE(Probe::workspaces(window).size(), 2);
        QVERIFY(Probe::waitForSaves(window));
        QCOMPARE(CredentialStore::readWorkspaces().size(), 2);

        acme->removeAction->activate(QAction::Trigger);
        answerDialog(visibleDialogs().first(), QStringLiteral("Yes"));
        QCOMPARE(Probe::workspaces(window).size(), 1);
        QVERIFY(Probe::waitForSaves(window));
        const QList<CredentialEntry> left = CredentialStore::readWorkspaces();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().workspace, QStringLiteral("keep.halvik.app"));

        // Removing the last one leaves a fresh, empty workspace.
        Workspace* keep = Probe::current(window);
        keep->removeAction->activate(QAction::Trigger);
        answerDialog(visibleDialogs().first(), QStringLiteral("Yes"));
        QCOMPARE(Probe::workspaces(window).size(), 1);
        QVERIFY(Probe::signIn(Probe::current(window))->workspaceEdit->text().isEmpty());
        QVERIFY(Probe::waitForSaves(window));
        QVERIFY(CredentialStore::readWorkspaces().isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(window->findChildren<QWidget*>(QStringLiteral("workspace_row")).size(), 1);
    }

    void pagesOfANewSession()
    {
        openWindow();
        Workspace* ws = listed();
        Session* signIn = Probe::signIn(ws);
        // Its logs page is made for its runner's first line.
        QVERIFY(!signIn->logsPage);
        Probe::receivedLog(window, signIn, QStringLiteral("signing in"));
        QVERIFY(signIn->logsPage);
        QVERIFY(Probe::logsPage(window, signIn)
                    ->findChild<QLabel*>(QStringLiteral("robot_name"))
                    ->text()
                    .isEmpty());
        QCOMPARE(Probe::shownPage(window), signIn->noRobotsPage);

        Session* r2 = select(ws, QStringLiteral("r2"));
        QVERIFY(r2);
        QCOMPARE(r2->robot->name, QStringLiteral("Robot Two"));
        QCOMPARE(ws->currentRobotId, QStringLiteral("r2"));
        QCOMPARE(Probe::shownPage(window), r2->offlinePage);
        // A log not shown yet has no toolbar.
        QVERIFY(!r2->logsPage->findChild<QWidget*>(QStringLiteral("toolbar_widget")));
        QCOMPARE(Probe::logsPage(window, r2)->findChild<QLabel*>(QStringLiteral("robot_name"))->text(),
                 QStringLiteral("Robot Two"));
        auto* crashDump = r2->offlinePage->findChild<QCheckBox*>(QStringLiteral("send_crash_dump"));
        auto* noAttach = r2->offlinePage->findChild<QCheckBox*>(QStringLiteral("do_not_attach"));
        QVERIFY(crashDump->isChecked());
        QVERIFY(!noAttach->isChecked());
        crashDump->setChecked(false);
        noAttach->setChecked(true);
        QVERIFY(!r2->sendCrashDump);
        QVERIFY(r2->doNotAttach);

        // Selecting the row again reuses the session; the header cannot be selected.
        QCOMPARE(select(ws, QStringLiteral("r2")), r2);
        ws->tree->setCurrentItem(ws->tree->topLevelItem(0));
        QCOMPARE(ws->tree->selectedItems().value(0)->data(0, Qt::UserRole).toString(), QStringLiteral("r2"));
    }

    // A workspace's unread badge is made the first time it has a count.
    static bool badgeShown(const Workspace* ws) { return ws->badge && !ws->badge->isHidden(); }

    void unreadCounts()
    {
        openWindow();
        Workspace* ws = listed();
        Session* r1 = select(ws, QStringLiteral("r1"));
        Session* r2 = select(ws, QStringLiteral("r2"));
        TreeItem* row1 = Probe::row(ws, QStringLiteral("r1"));
        TreeItem* row2 = Probe::row(ws, QStringLiteral("r2"));

        // r2 is on screen: its lines are read as they come.
        Probe::receivedLog(window, r2, QStringLiteral("seen"));
        QCOMPARE(row2->unreadCount(), 0);
        for (int i = 0; i < 9; ++i)
            Probe::receivedLog(window, r1, QStringLiteral("line"));
        QCOMPARE(row1->badge->text(), QStringLiteral("9"));
        Probe::receivedLog(window, r1, QStringLiteral("line"));
        QCOMPARE(row1->badge->text(), QStringLiteral("9+"));
        QCOMPARE(row1->badge->toolTip(), QStringLiteral("10 new messages"));
        QVERIFY(!badgeShown(ws));

        // Another workspace shown: every line counts, the button shows the total.
        Workspace* other = Probe::addWorkspace(window);
        for (int i = 0; i < 3; ++i)
            Probe::receivedLog(window, r2, QStringLiteral("line"));
        QCOMPARE(row2->unreadCount(), 3);
        QVERIFY(badgeShown(ws));
        QCOMPARE(ws->badge->text(), QStringLiteral("13"));
        QCOMPARE(ws->badge->toolTip(), QStringLiteral("13 new messages"));
        // A sign-in runner's lines count on the placeholder row of its workspace.
        Probe::receivedLog(window, Probe::signIn(ws), QStringLiteral("sign-in"));
        QCOMPARE(ws->badge->text(), QStringLiteral("14"));
        QVERIFY(!badgeShown(other));

        // Back to the workspace: its badge goes, the shown robot's row is read.
        Probe::showWorkspace(window, ws);
        QVERIFY(!badgeShown(ws));
        QCOMPARE(row2->unreadCount(), 0);
        QCOMPARE(row1->unreadCount(), 10);
        select(ws, QStringLiteral("r1"));
        QCOMPARE(row1->unreadCount(), 0);
        QVERIFY(row1->badge->isHidden());
    }

    void logViewKeepsTheNewestLinesInOrder()
    {
        openWindow();
        Workspace* ws = listed();
        Session* r1 = select(ws, QStringLiteral("r1"));
        LogView* view = Probe::logView(r1);
        Probe::receivedLog(window, r1, QStringLiteral("10:00:01"), QStringLiteral("warn"),
                           QStringLiteral("first"));
        QVERIFY(view->toPlainText().isEmpty()); // shown at the end of the turn
        QCoreApplication::processEvents();
        QCOMPARE(lines(view), QStringList{"10:00:01 WARN first"});

        // Over several turns and within one: every line, oldest dropped first.
        for (int i = 2; i <= 5000; ++i)
            Probe::receivedLog(window, r1, QString::number(i));
        QCoreApplication::processEvents();
        for (int i = 5001; i <= LogView::maxLines + 1; ++i)
            Probe::receivedLog(window, r1, QString::number(i));
        QCoreApplication::processEvents();
        QStringList shown = lines(view);
        QCOMPARE(shown.size(), LogView::maxLines);
        QCOMPARE(shown.first(), QStringLiteral("12:00:00 INFO 2"));
        QCOMPARE(shown.last(), QStringLiteral("12:00:00 INFO %1").arg(LogView::maxLines + 1));

        // A flood of more than a view holds in one turn.
        for (int i = 0; i < 3 * LogView::maxLines; ++i)
            Probe::receivedLog(window, r1, QStringLiteral("flood %1").arg(i));
        shown = lines(view);
        QCOMPARE(shown.size(), LogView::maxLines);
        QCOMPARE(shown.first(), QStringLiteral("12:00:00 INFO flood %1").arg(2 * LogView::maxLines));
        for (int i = 1; i < shown.size(); ++i)
            QVERIFY(shown.at(i) != shown.at(i - 1));

        // Clear Logs empties only this view, lines not yet shown included.
        Session* r2 = select(ws, QStringLiteral("r2"));
        Probe::receivedLog(window, r2, QStringLiteral("kept"));
        Probe::receivedLog(window, r1, QStringLiteral("pending"));
        Probe::logsPage(window, r1)->findChild<QPushButton*>(QStringLiteral("clear_logs"))->click();
        QCOMPARE(lines(view), QStringList());
        QCOMPARE(lines(Probe::logView(r2)), QStringList{"12:00:00 INFO kept"});
    }

    void longLineIsShownCut_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        const int cap = LogView::maxLineLength;
        const QString full(cap, QLatin1Char('a'));
        QTest::newRow("at the limit") << full << full;
        QTest::newRow("one over") << full + "b" << full + " [… 1 more character(s) not shown]";
        // The pair would be torn at the limit: it goes whole.
        const QString pair = QString::fromUtf8("\U0001F600");
        QTest::newRow("surrogate pair at the limit")
            << full.left(cap - 1) + pair + "c" << full.left(cap - 1) + " [… 3 more character(s) not shown]";
        QTest::newRow("1 MiB") << full + QString(1024 * 1024, QLatin1Char('z'))
                               << full + " [… 1048576 more character(s) not shown]";
    }

    void longLineIsShownCut()
    {
        QFETCH(QString, line);
        QTEST(LogView::shownLine(line), "shown");
    }

    void searchFindsWhatALongLineShows()
    {
        openWindow();
        Workspace* ws = listed();
        Session* r1 = select(ws, QStringLiteral("r1"));
        Probe::receivedLog(window, r1, QString(10000, QLatin1Char('x')) + QStringLiteral(" hidden-tail"));
        Probe::receivedLog(window, r1, QStringLiteral("after"));
        LogView* view = Probe::logView(r1);
        const QStringList shown = lines(view);
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown.first().startsWith(QStringLiteral("12:00:00 INFO xxx")));
        QCOMPARE(shown.last(), QStringLiteral("12:00:00 INFO after"));

        auto* field = Probe::logsPage(window, r1)->findChild<QLineEdit*>(QStringLiteral("search_edit"));
        field->setText(QStringLiteral("not shown"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(view->textCursor().selectedText(), QStringLiteral("not shown"));
        QCOMPARE(view->textCursor().block().blockNumber(), 0);
        field->setText(QStringLiteral("hidden-tail"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(visibleDialogs().size(), 1);
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_title"), QStringLiteral("Not Found"));
    }

    void search()
    {
        openWindow();
        Workspace* ws = listed();
        Session* r1 = select(ws, QStringLiteral("r1"));
        for (const char* msg : {"alpha one", "Beta two", "alphabet three", "gamma"})
            Probe::receivedLog(window, r1, QString::fromLatin1(msg));
        LogView* view = Probe::logView(r1);
        auto* field = Probe::logsPage(window, r1)->findChild<QLineEdit*>(QStringLiteral("search_edit"));
        auto findNext = [&](const QString& text) {
            field->setText(text);
            QTest::keyClick(field, Qt::Key_Return);
            return view->textCursor();
        };

        // Typed text is white; the empty field shows its placeholder colour.
        field->setText(QStringLiteral("x"));
        QCOMPARE(field->palette().color(QPalette::Text), QColor(QStringLiteral("#fff")));
        field->clear();
        QCOMPARE(field->palette().color(QPalette::Text), QColor(QStringLiteral("#c0cdda")));

        QTextCursor hit = findNext(QStringLiteral("alpha"));
        QCOMPARE(hit.selectedText(), QStringLiteral("alpha"));
        QCOMPARE(hit.block().blockNumber(), 0);
        QCOMPARE(findNext(QStringLiteral("alpha")).block().blockNumber(), 2);
        // Past the last match the search starts over from the top.
        QCOMPARE(findNext(QStringLiteral("alpha")).block().blockNumber(), 0);
        QVERIFY(visibleDialogs().isEmpty());

        // Case: "beta" differs from "Beta" only in case.
        QCOMPARE(findNext(QStringLiteral("beta")).block().blockNumber(), 1);
        Probe::logsPage(window, r1)->findChild<QPushButton*>(QStringLiteral("case_sensitive"))->click();
        QVERIFY(r1->caseSensitive);
        const QTextCursor before = view->textCursor();
        findNext(QStringLiteral("beta"));
        QCOMPARE(visibleDialogs().size(), 1);
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_title"), QStringLiteral("Not Found"));
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_text"),
                 QStringLiteral("Cannot find \"beta\"."));
        QCOMPARE(view->textCursor().position(), before.position());
        QCOMPARE(view->textCursor().anchor(), before.anchor());
        closeAllDialogs();

        // Word match: "alph" occurs only inside longer words.
        Probe::logsPage(window, r1)->findChild<QPushButton*>(QStringLiteral("word_match"))->click();
        QVERIFY(r1->wordMatch);
        findNext(QStringLiteral("alph"));
        QCOMPARE(visibleDialogs().size(), 1);
        closeAllDialogs();
        QCOMPARE(findNext(QStringLiteral("gamma")).selectedText(), QStringLiteral("gamma"));

        // An empty search does nothing.
        findNext(QString());
        QVERIFY(visibleDialogs().isEmpty());
    }

    // Every text is set in the faces the window ships (Poppins); none falls
    // back to whatever the system has.
    void textsUseTheShippedFaces()
    {
        openWindow();
        window->show();
        auto check = [](QWidget* root, const QString& screen) {
            QStringList wrong;
            QList<QWidget*> widgets = root->findChildren<QWidget*>();
            widgets.prepend(root);
            for (QWidget* w : std::as_const(widgets)) {
                QString text;
                if (auto* label = qobject_cast<QLabel*>(w))
                    text = label->text();
                else if (auto* button = qobject_cast<QAbstractButton*>(w))
                    text = button->text();
                else if (auto* edit = qobject_cast<QLineEdit*>(w))
                    text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
                if (!w->isVisible() || text.trimmed().isEmpty())
                    continue;
                const QString family = QFontInfo(w->font()).family();
                if (family != QLatin1String("Poppins"))
                    wrong.append(QStringLiteral("%1 \"%2\": %3").arg(w->objectName(), text, family));
            }
            QVERIFY2(wrong.isEmpty(),
                     qPrintable(screen + QStringLiteral(": ") + wrong.join(QStringLiteral("; "))));
        };
        Probe::form(window, Probe::current(window));
        check(window, QStringLiteral("sign-in form"));
        Workspace* ws = listed();
        check(window, QStringLiteral("robots listed"));
        select(ws, QStringLiteral("r1"));
        check(window, QStringLiteral("offline robot"));
        window->showMessageDialog(DialogIcon::Error, QStringLiteral("Title"), QStringLiteral("Text"));
        for (QDialog* dialog : visibleDialogs())
            check(dialog, QStringLiteral("message"));
    }

    // The selected robot row is highlighted as one block, not as the row
    // plus a separate piece in the indentation before it.
    void selectedRowIsOneBlock()
    {
        openWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        Workspace* ws = listed();
        select(ws, QStringLiteral("r2"));
        // Signing in put the focus on the first robot; the highlight is
        // judged without the keyboard's current-row frame over it.
        ws->tree->clearFocus();
        QTreeWidgetItem* item = ws->tree->currentItem();
        QVERIFY(item && item->isSelected());
        const QRect row = ws->tree->visualItemRect(item);
        const QImage picture = ws->tree->viewport()->grab().toImage();
        const QColor highlight(QStringLiteral("#393c43"));
        // A line through the row's padding, above its text and icons.
        const int y = row.top() + 3;
        int blocks = 0;
        bool inside = false;
        QString runs; // where each block starts and ends, for the failure message
        for (int x = 0; x < picture.width(); ++x) {
            const bool lit = picture.pixelColor(x, y) == highlight;
            if (lit && !inside)
                ++blocks;
            if (lit != inside)
                runs += QString::number(x) + (lit ? QStringLiteral("-") : QStringLiteral(" "));
            inside = lit;
        }
        QVERIFY2(blocks == 1, qPrintable(runs));
        // The block spans the row, its indentation included.
        QVERIFY2(runs.section(QLatin1Char('-'), 0, 0).toInt() < row.left(), qPrintable(runs));
    }

    void lockMarkers()
    {
        openWindow();
        QDir().mkpath(halvik::paths::lockDir());
        QFile(halvik::paths::lockDir() + QStringLiteral("/r2.lock")).open(QIODevice::WriteOnly);
        Workspace* ws = listed();

        // A robot listed with a marker starts locked, without asking anything.
        TreeItem* row2 = Probe::row(ws, QStringLiteral("r2"));
        QVERIFY(row2->actLock->isChecked());
        QCOMPARE(row2->actLock->text(), QStringLiteral("Unlock"));
        QVERIFY(!row2->lockIcon->isHidden());
        QVERIFY(visibleDialogs().isEmpty());
        QVERIFY(ConnectDialog::isLocked(QStringLiteral("r2")));

        // A row never selected has no session: only the action changes.
        TreeItem* row3 = Probe::row(ws, QStringLiteral("r3"));
        row3->actLock->activate(QAction::Trigger);
        QCOMPARE(row3->actLock->text(), QStringLiteral("Unlock"));
        QVERIFY(!ConnectDialog::isLocked(QStringLiteral("r3")));
        QVERIFY(row3->lockIcon->isHidden());

        // An offline robot: the marker and the icon follow at once.
        select(ws, QStringLiteral("r1"));
        TreeItem* row1 = Probe::row(ws, QStringLiteral("r1"));
        row1->actLock->activate(QAction::Trigger);
        QVERIFY(ConnectDialog::isLocked(QStringLiteral("r1")));
        QVERIFY(!row1->lockIcon->isHidden());
        row1->actLock->activate(QAction::Trigger);
        QVERIFY(!ConnectDialog::isLocked(QStringLiteral("r1")));
        QVERIFY(row1->lockIcon->isHidden());
        QVERIFY(visibleDialogs().isEmpty());
    }

    // Ids and names come from the runner; as file names they stay inside
    // their folders.
    void unsafeIdsStayInTheirFolders()
    {
        openWindow();
        Workspace* ws = Probe::current(window);
        Probe::robotsListed(window, Probe::signIn(ws),
                            {new RobotInfo("../x", "../../evil"), new RobotInfo("a/b", "plain-name")});
        select(ws, QStringLiteral("../x"));
        Probe::row(ws, QStringLiteral("../x"))->actLock->activate(QAction::Trigger);
        QVERIFY(ConnectDialog::isLocked(QStringLiteral("../x")));
        QCOMPARE(QDir(halvik::paths::lockDir()).entryList(QDir::Files), QStringList{"%2E.%2Fx.lock"});
        QVERIFY(!QFile::exists(halvik::paths::dataDir() + QStringLiteral("/tray/x.lock")));

        UrlCatcher catcher;
        ws->name = QStringLiteral("Acme/Corp");
        Probe::row(ws, QStringLiteral("../x"))->actLogs->activate(QAction::Trigger);
        select(ws, QStringLiteral("a/b"));
        Probe::row(ws, QStringLiteral("a/b"))->actLogs->activate(QAction::Trigger);
        QCOMPARE(catcher.urls.size(), 2);
        QCOMPARE(catcher.urls.at(0).toLocalFile(),
                 halvik::paths::logsDir() + QStringLiteral("/Acme%2FCorp/%2E.%2F..%2Fevil"));
        QCOMPARE(catcher.urls.at(1).toLocalFile(),
                 halvik::paths::logsDir() + QStringLiteral("/Acme%2FCorp/plain-name"));
    }

    // A disconnected robot's session goes with its pages once they are off
    // screen. With no other robot session the workspace's no-robots page
    // shows; otherwise the robot's row stays chosen and shows it offline.
    void disconnectedRobotSessionIsReleased()
    {
        openWindow();
        Workspace* ws = listed();
        TreeItem* row1 = Probe::row(ws, QStringLiteral("r1"));
        row1->actConnect->activate(QAction::Trigger); // its runner cannot start here
        Session* r1 = ws->sessions.value(QStringLiteral("r1"));
        QVERIFY(r1);
        QCOMPARE(Probe::shownPage(window), r1->logsPage);
        QCOMPARE(ws->robots, QStringList{"r1"});
        Probe::receivedLog(window, r1, QStringLiteral("last words"));

        QPointer<QWidget> logsPage = r1->logsPage;
        row1->actDisconnect->activate(QAction::Trigger);
        QVERIFY(!ws->sessions.contains(QStringLiteral("r1")));
        QCOMPARE(Probe::shownPage(window), Probe::signIn(ws)->noRobotsPage);
        // Never connected, yet let go of: not to be reconnected later.
        QVERIFY(ws->robots.isEmpty());
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(logsPage.isNull());
        QCOMPARE(Probe::retiredSessions(window), 0);
        // Lookups by the gone robot's id fall back to the sign-in session.
        Probe::showWorkspace(window, ws);
        QCOMPARE(Probe::shownPage(window), Probe::signIn(ws)->noRobotsPage);

        select(ws, QStringLiteral("r2"));
        row1->actConnect->activate(QAction::Trigger);
        QCOMPARE(ws->robots, QStringList{"r1"});
        r1 = ws->sessions.value(QStringLiteral("r1"));
        logsPage = r1->logsPage;
        row1->actDisconnect->activate(QAction::Trigger);
        Session* offline = ws->sessions.value(QStringLiteral("r1"));
        QVERIFY(offline);
        QCOMPARE(Probe::shownPage(window), offline->offlinePage);
        QVERIFY(!offline->connected);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(logsPage.isNull());
        QCOMPARE(Probe::retiredSessions(window), 0);
    }
};

HALVIK_TEST_MAIN(TestWorkspaces)
#include "tst_workspaces.moc"
