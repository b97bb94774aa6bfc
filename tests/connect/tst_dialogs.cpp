// The connect window's styled dialogs: the dialogOpen flag, the answers of
// each button and of Escape, and the icon sizes.

#include "connect/connectdialog.h"
#include "dialogprobe.h"

#include "testenv.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

// Each test works on a fresh ConnectDialog and finds its dialogs through visibleDialogs(), which
// scans the application's top-level widgets. A dialog left over from one test would be counted in
// the next, so cleanup() destroys the window and flushes pending deletions after each function and
// each data row.
class TestDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { window = new ConnectDialog(nullptr); }

    void cleanup()
    {
        delete window;
        window = nullptr;
        // Objects given to deleteLater() are destroyed only when this event is delivered. The
        // tests run without app.exec(), so it is sent by hand; the null receiver means every
        // object.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void messageShowsTitleTextAndOk()
    {
        QVERIFY(!window->isDialogOpen());
        // The call returns while the dialog is still up, although it is modal; the answer arrives
        // later through its buttons.
        window->showMessageDialog(DialogIcon::Error, QStringLiteral("Not Found"),
                                  QStringLiteral("Cannot find it."));
        QVERIFY(window->isDialogOpen());

        const QList<QDialog*> dialogs = visibleDialogs();
        QCOMPARE(dialogs.size(), 1);
        QDialog* dialog = dialogs.first();
        QVERIFY(dialog->isModal());
        QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialog_title"))->text(),
                 QStringLiteral("Not Found"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialog_text"))->text(),
                 QStringLiteral("Cannot find it."));
        QCOMPARE(dialog->findChildren<QPushButton*>().size(), 1);

        QPointer<QDialog> guard(dialog);
        // click() runs the handlers before it returns, so the flag and the visibility can be
        // checked next. The dialog must be hidden but not destroyed yet, as its pointer is still
        // used below; guard becomes null once the deferred deletion is delivered.
        dialogButton(dialog, QStringLiteral("OK"))->click();
        QVERIFY(!window->isDialogOpen());
        QVERIFY(!dialog->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard.isNull());
    }

    void confirmationAnswers_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("expected");
        QTest::newRow("Yes") << QStringLiteral("Yes") << true;
        QTest::newRow("No") << QStringLiteral("No") << false;
        // A null text stands for the Escape key, which has to answer the same as No.
        QTest::newRow("Escape") << QString() << false;
    }

    void confirmationAnswers()
    {
        QFETCH(QString, press);
        QFETCH(bool, expected);

        // A list rather than a single bool: the comparison with a one-element list also catches an
        // answer given twice or not at all.
        QList<bool> answers;
        window->showConfirmDialog(DialogIcon::Warning, QStringLiteral("Remove Workspace"),
                                  QStringLiteral("Sure?"), [&answers](bool yes) { answers.append(yes); });
        QVERIFY(window->isDialogOpen());
        // value(0) gives null for an empty list, so a missing dialog fails the check below instead
        // of reading past the end.
        QDialog* dialog = visibleDialogs().value(0);
        QVERIFY(dialog);
        QVERIFY(dialogButton(dialog, QStringLiteral("Yes")));
        QVERIFY(dialogButton(dialog, QStringLiteral("No")));

        QPointer<QDialog> guard(dialog);
        if (press.isEmpty())
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialogButton(dialog, press)->click();

        QCOMPARE(answers, QList<bool>{expected});
        QVERIFY(!window->isDialogOpen());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard.isNull());
        QVERIFY(visibleDialogs().isEmpty());
    }

    void escapeOnMessageCountsAsOk()
    {
        window->showMessageDialog(DialogIcon::Info, QStringLiteral("Title"), QStringLiteral("Text"));
        QDialog* dialog = visibleDialogs().value(0);
        QVERIFY(dialog);
        QPointer<QDialog> guard(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!window->isDialogOpen());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard.isNull());
    }

    // The answer runs while the asking dialog is still up, so a follow-up
    // dialog opens on top of it; closing the first then clears the flag.
    void callbackRunsBeforeTheDialogCloses()
    {
        int visibleDuringAnswer = -1;
        window->showConfirmDialog(DialogIcon::Info, QStringLiteral("Lock Mode"), QStringLiteral("Restart?"),
                                  [&](bool) {
                                      visibleDuringAnswer = int(visibleDialogs().size());
                                      window->showMessageDialog(DialogIcon::Error, QStringLiteral("Second"),
                                                                QStringLiteral("Text"));
                                  });
        // Inside the callback the count is taken before the second dialog opens, so it is 1, the
        // asking dialog. Both are then up until the first closes, which leaves 1 again. The flag
        // does not count dialogs: it reads false although the second one is still shown.
        dialogButton(visibleDialogs().value(0), QStringLiteral("No"))->click();
        QCOMPARE(visibleDuringAnswer, 1);
        QCOMPARE(visibleDialogs().size(), 1);
        QVERIFY(!window->isDialogOpen());
    }

    void iconSizes_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<QSize>("size");
        QTest::newRow("Error") << int(DialogIcon::Error) << QSize(32, 32);
        QTest::newRow("Info") << int(DialogIcon::Info) << QSize(32, 32);
        QTest::newRow("Warning") << int(DialogIcon::Warning) << QSize(37, 32);
        // 7 is meant to match none of the icons above. The invalid QSize() marks the row where the
        // icon label must exist but hold no pixmap.
        QTest::newRow("unknown") << 7 << QSize();
    }

    void iconSizes()
    {
        QFETCH(int, icon);
        QFETCH(QSize, size);
        window->showMessageDialog(static_cast<DialogIcon>(icon), QStringLiteral("T"), QStringLiteral("X"));
        QDialog* dialog = visibleDialogs().value(0);
        QVERIFY(dialog);
        const QPixmap pixmap = dialog->findChild<QLabel*>(QStringLiteral("dialog_icon"))->pixmap();
        if (size.isValid()) {
            QCOMPARE(pixmap.size(), size);
        } else {
            QVERIFY(pixmap.isNull());
        }
        dialogButton(dialog, QStringLiteral("OK"))->click();
    }

private:
    ConnectDialog* window = nullptr;
};

HALVIK_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
