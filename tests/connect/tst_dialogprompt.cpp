// The window's prompt for a runner's question other than the password, as a
// handler asks it.
#include "feeddevice.h"
#include "testenv.h"

#include "connect/textprompt.h"
#include "runner/prochandler.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QInputDialog>
#include <QLineEdit>
#include <QTimer>

// Feeds a ProcHandler canned runner output with no process behind it and checks the dialog that
// installDialogPrompt opens for a question. FeedDevice stands for the runner's output and a
// QBuffer collects the answer written back. processOutput() stays inside the modal dialog until it
// closes, so each test arms a zero timer first; it fires in the dialog's own event loop, where it
// reads and ends the dialog.
class TestDialogPrompt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void askedInPasswordDialog_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QByteArray>("written");
        // The newline belongs to the answer, since the runner is answered by the line; a cancelled
        // dialog writes not even that.
        QTest::newRow("accepted") << true << QByteArray("typed\n");
        QTest::newRow("cancelled") << false << QByteArray();
    }

    void askedInPasswordDialog()
    {
        QFETCH(bool, accept);
        QFETCH(QByteArray, written);

        ProcHandler handler(nullptr, 2);
        installDialogPrompt(&handler);
        FeedDevice out;
        QBuffer in;
        in.open(QIODevice::WriteOnly);
        QString title, label, initial;
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        // Starts as a non-null value that is never dereferenced, so the nullptr check at the end
        // passes only if the timer really read the dialog's parent.
        QWidget* parent = reinterpret_cast<QWidget*>(1);
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            title = dialog->windowTitle();
            label = dialog->labelText();
            initial = dialog->textValue();
            echo = dialog->textEchoMode();
            parent = dialog->parentWidget();
            dialog->setTextValue(QStringLiteral("typed"));
            accept ? dialog->accept() : dialog->reject();
        });
        out.feed("{\"status\":\"waiting_input\",\"msg\":\"Windows user name\"}\n");
        handler.processOutput(&out, &in);

        QCOMPARE(title, QStringLiteral("Halvik"));
        QCOMPARE(label, QStringLiteral("Windows user name"));
        QCOMPARE(initial, QDir::home().dirName());
        // The typing is hidden although this question asks for a user name.
        QCOMPARE(echo, QLineEdit::Password);
        QCOMPARE(parent, nullptr);
        QCOMPARE(in.data(), written);
    }

    // At quit the open dialog closes, and a prompt that waited behind it
    // opens no dialog.
    void closedPromptsCloseTheOpenDialog()
    {
        ProcHandler handler(nullptr, 2);
        installDialogPrompt(&handler);
        FeedDevice out;
        QBuffer in;
        in.open(QIODevice::WriteOnly);
        int dialogsSeen = 0;
        QTimer::singleShot(0, this, [&] {
            dialogsSeen += qobject_cast<QInputDialog*>(QApplication::activeModalWidget()) != nullptr;
            // Another prompt comes while the dialog is open; then the program quits.
            out.feed("{\"status\":\"waiting_input\",\"msg\":\"Second\"}\n");
            // Runs nested inside the first processOutput() call, whose dialog is still open, so
            // this second question has to wait.
            handler.processOutput(&out, &in);
            ProcHandler::closePrompts();
        });
        // Should the dialog stay open, the test ends it rather than hang.
        bool leftOpen = false;
        QTimer::singleShot(10000, this, [&] {
            if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
                leftOpen = true;
                dialog->reject();
            }
        });
        out.feed("{\"status\":\"waiting_input\",\"msg\":\"First\"}\n");
        handler.processOutput(&out, &in);
        // Read before closePrompts(false), which lifts the static closed state for whatever runs
        // next.
        const bool dialogLeft = QApplication::activeModalWidget() != nullptr;
        ProcHandler::closePrompts(false);

        // Without this count the checks below would also pass if no dialog had ever opened.
        QCOMPARE(dialogsSeen, 1);
        QVERIFY(!leftOpen);
        QVERIFY(!dialogLeft);
        QVERIFY(in.data().isEmpty());
    }
};

HALVIK_TEST_MAIN(TestDialogPrompt)
#include "tst_dialogprompt.moc"
