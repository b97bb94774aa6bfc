// The screenshot program under the German translation: its own texts and
// Qt's (the file dialog, the message box) are German. The same dialogs are
// opened once without and once with the translation; no visible text may
// read the same in both, except the ones German keeps.

#include "screenshot/commandline.h"
#include "screenshot/screenshot.h"

#include "testenv.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QSet>
#include <QTimer>

namespace {

class TestableScreenshot : public Screenshot
{
public:
    TestableScreenshot() : Screenshot(1.0) {}

protected:
    QPixmap grabScreen(QScreen*) override
    {
        QPixmap picture(240, 160);
        picture.fill(Qt::darkCyan);
        return picture;
    }
    void writeOutput(const QByteArray&) override {}
};

QStringList visibleTexts(QWidget* root)
{
    QStringList out;
    auto add = [&out](QString text) {
        text.remove(QLatin1Char('&'));
        if (!text.trimmed().isEmpty())
            out.append(text.trimmed());
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : std::as_const(widgets)) {
        if (!w->isVisible())
            continue;
        if (w->isWindow())
            add(w->windowTitle());
        add(w->toolTip());
        if (auto* label = qobject_cast<QLabel*>(w))
            add(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(button->text());
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            add(edit->placeholderText());
    }
    return out;
}

template <typename Dialog> void onModal(std::function<void(Dialog*)> handler)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, handler] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            handler(dialog);
        }
    });
    poll->start();
}

} // namespace

class TestScreenshotGerman : public QObject
{
    Q_OBJECT

    // The texts of the Save As dialog and of the warning after a failed save.
    static QStringList saveDialogs()
    {
        TestableScreenshot shot;
        shot.resize(240, 160);
        shot.show();
        QMetaObject::invokeMethod(&shot, "shootScreen");
        QStringList shown;
        // The countdown, shown from the start.
        for (QMainWindow* countdown : shot.findChildren<QMainWindow*>())
            shown += visibleTexts(countdown);
        const QString path = testenv::home() + QStringLiteral("/shot.nosuchformat");
        onModal<QFileDialog>([&](QFileDialog* dialog) {
            shown += visibleTexts(dialog);
            onModal<QMessageBox>([&](QMessageBox* box) {
                shown += visibleTexts(box);
                box->accept();
            });
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            dialog->activateWindow();
            if (!edit || !QTest::qWaitForWindowActive(dialog)) {
                dialog->reject();
                return;
            }
            edit->setFocus();
            edit->setText(path);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QMetaObject::invokeMethod(&shot, "saveScreenshot");
        return shown;
    }

private Q_SLOTS:
    void nothingVisibleIsLeftInEnglish()
    {
        const QStringList english = saveDialogs();
        QVERIFY(english.contains(QStringLiteral("Save As")));
        QVERIFY(english.contains(QStringLiteral("Save Error")));

        // The environment asks for German (LANGUAGE=de), as a user's would.
        QCOMPARE(screenshotcli::installTranslations(), QStringLiteral("de_DE"));
        const QStringList german = saveDialogs();
        QVERIFY(german.contains(QStringLiteral("Speichern unter")));
        QVERIFY(german.contains(QStringLiteral("Fehler beim Speichern")));

        // Texts German keeps: Qt's own (translated by Qt's catalogue), and
        // the program's, which must still reach the translator in the .ts
        // file, since another language may not keep them.
        const QSet<QString> keptByQt = {QStringLiteral("OK")};
        const QSet<QString> keptOwn = {QStringLiteral("HALVIK")};
        const QSet<QString> translatable = testenv::translatableTexts(QStringLiteral("screenshot_de.ts"));
        QVERIFY(translatable.contains(QStringLiteral("Save As")));
        QVERIFY(german.contains(QStringLiteral("HALVIK")));
        QStringList left;
        for (const QString& text : german) {
            if (!english.contains(text) || keptByQt.contains(text) || text.contains(QLatin1Char('/')))
                continue;
            if (!keptOwn.contains(text) || !translatable.contains(text))
                left.append(text);
        }
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(" | "))));
    }

    void germanHelp()
    {
        const screenshotcli::Result result =
            screenshotcli::parse({QStringLiteral("screenshot"), QStringLiteral("--help")});
        QVERIFY2(result.text.contains(QString::fromUtf8("Diese Hilfe anzeigen und beenden.")),
                 qPrintable(result.text));
    }
};

int main(int argc, char** argv)
{
    testenv::isolateHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Read by QLocale::system() once, when the application starts.
    qputenv("LANGUAGE", "de");
    QApplication app(argc, argv);
    TestScreenshotGerman tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_screenshot_german.moc"
