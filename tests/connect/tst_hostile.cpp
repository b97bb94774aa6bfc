// The connect window against a hostile runner (the simulator in scenario
// mode): what the runner says is only ever shown as text, floods of prompts
// and messages open one window at a time, a robot list too long to read ends
// the sign-in with a message, a long list builds only the rows in view, and a lock
// that could not be recorded is reported and not shown as on.

#include "windowfixture.h"

#include "app/paths.h"
#include "widgets/plaintext.h"
#include "widgets/treewidget.h"

#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMovie>
#include <QSet>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

using Probe = ConnectDialogProbe;

namespace {

const QString address = QStringLiteral("acme.halvik.app");
const QString identity = QStringLiteral("me@acme.example");
const QString password = QStringLiteral("secret77");

// Markup that, rendered, would read a file on the GUI thread and change the
// looks. Shown as text it reads as itself.
const QString markup = QStringLiteral(R"(<b>Bold</b> & <img src="/dev/null"> <a href="x">link</a>)");

QString jsonText(const QString& text)
{
    const QByteArray quoted = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
}

// What a person reads where the text is shown in this format: rich text
// rendered, plain text as it is.
QString readAs(const QString& shown, Qt::TextFormat format)
{
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(shown));
    if (!rich)
        return shown;
    QTextDocument document;
    document.setHtml(shown);
    return document.toPlainText();
}

QString readLabel(const QLabel* label)
{
    return label ? readAs(label->text(), label->textFormat()) : QStringLiteral("<no label>");
}

// Tool tips decide by Qt::mightBeRichText.
QString readToolTip(const QString& tip)
{
    return readAs(tip, Qt::AutoText);
}

// A button's text without its shortcut marks, as the button draws it.
QString readButton(const QString& text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text.at(i);
    }
    return shown;
}

QList<QInputDialog*> openPrompts()
{
    QList<QInputDialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QInputDialog*>(widget); dialog && dialog->isVisible())
            found.append(dialog);
    }
    return found;
}

QStringList signInSteps(const QString& workspaceName, const QString& robotName)
{
    return {
        QStringLiteral(R"(emit {"status":"waiting_input","msg":"Password"})"),
        QStringLiteral("expect ") + password,
        QStringLiteral(R"(emit {"status":"logged_in","workspace":%1})").arg(jsonText(workspaceName)),
        QStringLiteral(R"(emit {"status":"waiting_selection","items":[{"id":"r1","name":%1}]})")
            .arg(jsonText(robotName)),
        QStringLiteral("read"),
        QStringLiteral(
            R"(emit {"status":"connected","level":"info","msg":"robot connected","time":"10:00:00"})"),
        QStringLiteral("hang"),
    };
}

} // namespace

class TestHostile : public QObject
{
    Q_OBJECT

private:
    SimulatorFixture* sim = nullptr;
    ConnectDialog* window = nullptr;

    Session* submitForm()
    {
        Workspace* ws = Probe::current(window);
        Session* s = Probe::form(window, ws);
        s->workspaceEdit->setText(address);
        s->usernameEdit->setText(identity);
        s->passwordEdit->setText(password);
        s->signInButton->click();
        return s;
    }

    ProcHandler* signInRunner(Session* s) const { return s->runner; }

private Q_SLOTS:
    void init()
    {
        // The last test's window->exit() told every event loop to end, and
        // so would every loop started since (a prompt's, for one) until the
        // application's own loop runs once more.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        ProcHandler::closePrompts(false);
        sim = new SimulatorFixture;
        window = new ConnectDialog(nullptr);
        window->show();
    }

    void cleanup()
    {
        for (QInputDialog* prompt : openPrompts())
            prompt->reject();
        closeAllDialogs();
        if (window) {
            window->exit();
            delete window;
            window = nullptr;
        }
        ProcHandler::closePrompts(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete sim;
        sim = nullptr;
    }

    // Runner text in every place that shows it: the robot row, the log page's
    // toolbar, the workspace button and its tool tip, the workspace name
    // button, the prompt dialog, the styled dialogs and the notification.
    void runnerTextIsShownAsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup with an image") << markup;
        QTest::newRow("a table") << QStringLiteral("<table><tr><td>cell</td></tr></table>");
        QTest::newRow("entity") << QStringLiteral("a &lt; b &amp; c");
        QTest::newRow("plain") << QStringLiteral("Acme & Co");
    }

    void runnerTextIsShownAsText()
    {
        QFETCH(QString, text);
        sim->setScenario(QStringLiteral("markup"), signInSteps(text, text));
        Session* s = submitForm();
        Workspace* ws = s->workspace;
        QTRY_VERIFY_WITH_TIMEOUT(ws->signOutAction->isEnabled(), 10000);

        TreeItem* row = Probe::row(ws, QStringLiteral("r1"));
        QVERIFY(row);
        QCOMPARE(readLabel(row->nameLabel), text);
        QCOMPARE(readToolTip(Probe::workspaceButton(ws)->toolTip()), text);
        QCOMPARE(readButton(Probe::workspaceButton(ws)->text()), text.left(2).toUpper());
        QCOMPARE(readButton(window->findChild<QPushButton*>(QStringLiteral("btn_workspace_name"))->text()),
                 text);

        row->actConnect->activate(QAction::Trigger);
        Session* robot = ws->sessions.value(QStringLiteral("r1"));
        QVERIFY(robot && robot->logsPage);
        QCOMPARE(readLabel(Probe::logsPage(window, robot)->findChild<QLabel*>(QStringLiteral("robot_name"))),
                 text);

        window->showMessageDialog(DialogIcon::Error, text, text);
        QDialog* dialog = visibleDialogs().value(0);
        QVERIFY(dialog);
        QCOMPARE(readLabel(dialog->findChild<QLabel*>(QStringLiteral("dialog_title"))), text);
        QCOMPARE(readLabel(dialog->findChild<QLabel*>(QStringLiteral("dialog_text"))), text);

        // Desktop notifications may take their body as markup.
        QTextDocument notification;
        notification.setHtml(halvik::widgets::notificationText(text));
        QCOMPARE(notification.toPlainText(), text);
    }

    void promptTextIsShownAsText()
    {
        sim->setScenario(QStringLiteral("prompt"),
                         {QStringLiteral(R"(emit {"status":"waiting_input","msg":%1})").arg(jsonText(markup)),
                          QStringLiteral("hang")});
        QString seen;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            for (QInputDialog* prompt : openPrompts()) {
                for (QLabel* label : prompt->findChildren<QLabel*>()) {
                    if (!label->text().isEmpty())
                        seen = readLabel(label);
                }
                prompt->reject();
            }
        });
        poll.start(10);
        submitForm();
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 10000);
        QCOMPARE(seen, markup);
    }

    // A runner that floods prompts gets one dialog at a time, and the newest
    // prompt is the one asked next.
    void promptFloodOpensOneDialogAtATime()
    {
        const int count = 2000;
        QStringList steps{QStringLiteral(R"(emit {"status":"waiting_input","msg":"Password"})"),
                          QStringLiteral("expect ") + password};
        for (int i = 1; i <= count; ++i)
            steps << QStringLiteral(R"(emit {"status":"waiting_input","msg":"Vault key %1"})").arg(i);
        steps << QStringLiteral(R"(emit {"status":"started","msg":"all sent"})") << QStringLiteral("hang");
        sim->setScenario(QStringLiteral("prompts"), steps);

        int most = 0;
        int opened = 0;
        QString last;
        QSet<QInputDialog*> known;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            const QList<QInputDialog*> open = openPrompts();
            most = std::max(most, int(open.size()));
            for (QInputDialog* prompt : open) {
                if (!known.contains(prompt)) {
                    known.insert(prompt);
                    ++opened;
                }
                last = prompt->labelText();
            }
            // The newest is answered first, as a person would.
            if (!open.isEmpty() && opened > 0)
                open.last()->reject();
        });
        poll.start(20);
        Session* s = submitForm();
        QSignalSpy logs(signInRunner(s), &ProcHandler::receivedLog);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(logs.cbegin(), logs.cend(),
                        [](const QList<QVariant>& args) { return args.value(2).toString() == "all sent"; }),
            60000);
        QTRY_VERIFY_WITH_TIMEOUT(openPrompts().isEmpty(), 10000);
        poll.stop();
        QCOMPARE(most, 1);
        QVERIFY2(opened <= 3, qPrintable(QString::number(opened)));
        QCOMPARE(last, QStringLiteral("Vault key %1").arg(count));
    }

    // A flood of a message-box status opens one message at a time.
    void messageFloodOpensOneMessage()
    {
        QStringList steps{QStringLiteral(R"(emit {"status":"waiting_input","msg":"Password"})"),
                          QStringLiteral("expect ") + password};
        for (int i = 0; i < 500; ++i)
            steps << QStringLiteral(R"(emit {"status":"already_connected","level":"warn","msg":"again"})");
        steps << QStringLiteral(R"(emit {"status":"started","msg":"all sent"})") << QStringLiteral("hang");
        sim->setScenario(QStringLiteral("messages"), steps);
        Session* s = submitForm();
        QSignalSpy logs(signInRunner(s), &ProcHandler::receivedLog);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(logs.cbegin(), logs.cend(),
                        [](const QList<QVariant>& args) { return args.value(2).toString() == "all sent"; }),
            30000);
        QCOMPARE(visibleDialogs().size(), 1);
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_title"), QStringLiteral("Robot Connection"));

        // Once it is closed, the next one from that runner shows again.
        answerDialog(visibleDialogs().first(), QStringLiteral("OK"));
        QTRY_VERIFY(visibleDialogs().isEmpty());
    }

    // A robot list over the runner's line cap ends the sign-in with a message
    // instead of a spinner that never stops.
    void listOverTheLineCapEndsTheSignIn()
    {
        sim->setScenario(QStringLiteral("toolong"),
                         {QStringLiteral(R"(emit {"status":"waiting_input","msg":"Password"})"),
                          QStringLiteral("expect ") + password,
                          QStringLiteral(R"(emit {"status":"logged_in","workspace":"Acme"})"),
                          QStringLiteral("longline %1").arg(ProcHandler::maxLineBytes + 4096),
                          QStringLiteral("hang")});
        Session* s = submitForm();
        QVERIFY(!s->signInButton->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(s->signInButton->isEnabled(), 20000);
        QCOMPARE(s->signInButton->text(), QStringLiteral("Sign In"));
        QVERIFY(!s->signInButton->movie() || s->signInButton->movie()->state() != QMovie::Running);
        QCOMPARE(visibleDialogs().size(), 1);
        QCOMPARE(dialogText(visibleDialogs().first(), "dialog_title"), QStringLiteral("Connection failed"));
        QVERIFY(dialogText(visibleDialogs().first(), "dialog_text").contains(QStringLiteral("too long")));
        QCOMPARE(Probe::signInsRunning(window), 0);
        const QList<QJsonObject> runners =
            sim->events(QStringLiteral("start"), QStringLiteral("halvik-pavrel"));
        QCOMPARE(runners.size(), 1);
        QTRY_VERIFY(!SimulatorFixture::alive(runners.first().value(QLatin1String("pid")).toInteger()));
    }

    // A long list builds the row widgets of the robots in view only, and
    // each further row when it comes into view, with the same height and
    // with its stored lock state. A widget per robot up front made listing
    // thousands of robots take seconds to minutes of the GUI thread.
    void longListBuildsTheRowsInView()
    {
        const int count = 2000;
        const QString last = QStringLiteral("rb-%1").arg(count);
        QDir().mkpath(halvik::paths::lockDir());
        QVERIFY(QFile(halvik::paths::lockDir() + QLatin1Char('/') + last + QStringLiteral(".lock"))
                    .open(QIODevice::WriteOnly));
        QList<RobotInfo*> robots;
        for (int i = 1; i <= count; ++i)
            robots.append(new RobotInfo(QStringLiteral("rb-%1").arg(i), QStringLiteral("Robot %1").arg(i)));
        Workspace* ws = Probe::current(window);
        Probe::robotsListed(window, Probe::signIn(ws), robots);
        QCOMPARE(Probe::rowIds(ws, true).size(), count);
        TreeWidget* tree = ws->tree;
        QTRY_VERIFY(tree->isVisible());

        const auto rowsInView = [tree] {
            QList<QTreeWidgetItem*> items;
            QTreeWidgetItem* header = tree->topLevelItem(0);
            for (int i = 0; i < header->childCount(); ++i) {
                QTreeWidgetItem* item = header->child(i);
                if (!item->isHidden() && tree->visualItemRect(item).intersects(tree->viewport()->rect()))
                    items.append(item);
            }
            return items;
        };
        const auto allBuilt = [tree](const QList<QTreeWidgetItem*>& items) {
            return std::all_of(items.cbegin(), items.cend(), [tree](QTreeWidgetItem* item) {
                return tree->itemWidget(item, 0) != nullptr;
            });
        };
        QTRY_VERIFY(!rowsInView().isEmpty() && allBuilt(rowsInView()));
        const int built = int(tree->findChildren<TreeItem*>().size());
        QVERIFY2(built < 100, qPrintable(QStringLiteral("%1 rows built").arg(built)));

        QTreeWidgetItem* header = tree->topLevelItem(0);
        QTreeWidgetItem* lastItem = header->child(header->childCount() - 1);
        QVERIFY(!tree->itemWidget(lastItem, 0));
        const int unbuiltHeight = tree->visualItemRect(lastItem).height();
        tree->scrollToBottom();
        QTRY_VERIFY(allBuilt(rowsInView()) && rowsInView().contains(lastItem));
        auto* row = qobject_cast<TreeItem*>(tree->itemWidget(lastItem, 0));
        QVERIFY(row);
        QCOMPARE(row->nameLabel->text(), QStringLiteral("Robot %1").arg(count));
        QCOMPARE(tree->visualItemRect(lastItem).height(), unbuiltHeight);
        QVERIFY(row->actLock->isChecked());
        QVERIFY(!row->lockIcon->isHidden());
        QVERIFY(tree->findChildren<TreeItem*>().size() < 2 * built);

        // Choosing a robot whose row is not built yet (as the keyboard can)
        // builds it and shows the robot's page.
        QTreeWidgetItem* middle = header->child(count / 2);
        QVERIFY(!tree->itemWidget(middle, 0));
        tree->setCurrentItem(middle);
        QVERIFY(tree->itemWidget(middle, 0));
        QCOMPARE(ws->currentRobotId, QStringLiteral("rb-%1").arg(count / 2));
    }

    // The sign-in spinner shows the same icon for the same frame at every
    // turn of its animation: a new one per frame shown made the pixmap cache
    // grow for as long as a sign-in never completed.
    void spinnerReusesItsFrames()
    {
        QLoadingButton button;
        button.setMovie(QStringLiteral(":/images/loading.gif"));
        button.setEnabled(false);
        button.show();
        QMovie* movie = button.movie();
        const int frames = movie->frameCount();
        QVERIFY(frames > 1);
        QSet<qint64> icons;
        int shown = 0;
        connect(movie, &QMovie::frameChanged, &button, [&] {
            ++shown;
            icons.insert(button.icon().cacheKey());
        });
        button.start();
        QTRY_VERIFY_WITH_TIMEOUT(shown >= 3 * frames, 60000);
        button.stop();
        QVERIFY2(icons.size() <= frames,
                 qPrintable(QStringLiteral("%1 icons for %2 frames").arg(icons.size()).arg(frames)));
    }

    // A lock that could not be recorded is reported and not shown as on; an
    // unlock that could not be recorded is reported and still shown as on.
    void lockThatCannotBeRecorded_data()
    {
        QTest::addColumn<QString>("obstacle"); // what stands where the marker goes
        QTest::addColumn<bool>("lockedBefore");
        QTest::addColumn<bool>("lockedAfter");
        QTest::addColumn<bool>("reported");
        QTest::newRow("lock, nothing in the way") << "" << false << true << false;
        QTest::newRow("lock, the marker folder is a file") << "folder-is-file" << false << false << true;
        QTest::newRow("unlock, nothing in the way") << "" << true << false << false;
        QTest::newRow("unlock, the marker is a folder with a file")
            << "marker-is-folder" << true << true << true;
    }

    void lockThatCannotBeRecorded()
    {
        QFETCH(QString, obstacle);
        QFETCH(bool, lockedBefore);
        QFETCH(bool, lockedAfter);
        QFETCH(bool, reported);
        const QString folder = halvik::paths::lockDir();
        const QString marker = folder + QStringLiteral("/r1.lock");
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        if (obstacle == QLatin1String("folder-is-file")) {
            QDir().mkpath(QFileInfo(folder).path());
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (obstacle == QLatin1String("marker-is-folder")) {
            QVERIFY(QDir().mkpath(marker + QStringLiteral("/inside")));
        } else if (lockedBefore) {
            QDir().mkpath(folder);
            QFile file(marker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        Workspace* ws = Probe::current(window);
        Probe::robotsListed(window, Probe::signIn(ws), {new RobotInfo("r1", "Robot One")});
        QTreeWidgetItem* header = ws->tree->topLevelItem(0);
        for (int i = 0; i < header->childCount(); ++i) {
            if (header->child(i)->data(0, Qt::UserRole).toString() == QLatin1String("r1"))
                ws->tree->setCurrentItem(header->child(i));
        }
        QVERIFY(ws->sessions.contains(QStringLiteral("r1")));
        TreeItem* row = Probe::row(ws, QStringLiteral("r1"));
        QCOMPARE(row->actLock->isChecked(), lockedBefore);

        row->actLock->activate(QAction::Trigger);

        QCOMPARE(ConnectDialog::isLocked(QStringLiteral("r1")), lockedAfter);
        QCOMPARE(row->actLock->isChecked(), lockedAfter);
        QCOMPARE(row->actLock->text(), lockedAfter ? QStringLiteral("Unlock") : QStringLiteral("Lock"));
        QCOMPARE(!row->lockIcon->isHidden(), lockedAfter);
        QCOMPARE(visibleDialogs().size(), reported ? 1 : 0);
        if (reported) {
            QCOMPARE(dialogText(visibleDialogs().first(), "dialog_title"), QStringLiteral("Lock Mode"));
            QVERIFY(dialogText(visibleDialogs().first(), "dialog_text").contains(QStringLiteral("r1.lock")));
        }
        QDir(folder).removeRecursively();
        QFile::remove(folder);
    }
};

HALVIK_TEST_MAIN(TestHostile)
#include "tst_hostile.moc"
