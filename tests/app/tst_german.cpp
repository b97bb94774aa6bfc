// Under the German translation no text the user can see is left in English:
// the same screens are built once without and once with the translation, and
// every visible text that reads the same in both must be one that German
// keeps (names, "OK") and still be given to the translator in the .ts file.

#include "../connect/windowfixture.h"
#include "app/translations.h"
#include "status/statusdialog.h"
#include "tray/tray.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QTreeWidget>

using Probe = ConnectDialogProbe;

namespace {

// Texts that read the same in German, and why.
const QSet<QString> kept = {
    QStringLiteral("Halvik"),         // product names
    QStringLiteral("Halvik Connect"), //
    QStringLiteral("Halvik RPA"),     //
    QStringLiteral("Workspace"),      // the product's own term, used as is in German
    QStringLiteral("OK"),             //
};

void addText(QStringList& out, const QString& text)
{
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    if (!plain.trimmed().isEmpty())
        out.append(plain.trimmed());
}

// Every text a user meets on the visible widgets under `root`: labels,
// buttons, placeholders, tool tips, accessible names, window titles and the
// widgets' menus.
QStringList visibleTexts(QWidget* root)
{
    QStringList out;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : std::as_const(widgets)) {
        if (!w->isVisible() && !qobject_cast<QMenu*>(w))
            continue;
        if (w->isWindow())
            addText(out, w->windowTitle());
        addText(out, w->toolTip());
        addText(out, w->accessibleName());
        if (auto* label = qobject_cast<QLabel*>(w))
            addText(out, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            addText(out, button->text());
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            addText(out, edit->placeholderText());
        for (QAction* action : w->actions())
            addText(out, action->text());
    }
    return out;
}

} // namespace

class TestGerman : public QObject
{
    Q_OBJECT

    // Builds the program's screens and returns, per screen, what it shows.
    static QMap<QString, QStringList> screens()
    {
        QMap<QString, QStringList> shown;
        Tray tray;
        auto* menu = tray.findChild<QMenu*>();
        for (QMenu* m : menu->findChildren<QMenu*>())
            shown[QStringLiteral("tray menu")] += visibleTexts(m);
        shown[QStringLiteral("tray menu")] += visibleTexts(menu);

        ConnectDialog* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<ConnectDialog*>(w))
                window = d;
        Workspace* ws = Probe::current(window);
        Probe::form(window, ws);
        shown[QStringLiteral("sign-in form")] = visibleTexts(window);

        Session* signIn = Probe::signIn(ws);
        Probe::robotsListed(window, signIn,
                            {new RobotInfo("r1", "Robot One"), new RobotInfo("r2", "Robot Two")});
        Probe::receivedLog(window, signIn, QStringLiteral("signing in"));
        shown[QStringLiteral("robots listed")] = visibleTexts(window);
        // The robot rows' own menus.
        for (QWidget* row : ws->tree->findChildren<QWidget*>())
            for (QMenu* m : row->findChildren<QMenu*>())
                shown[QStringLiteral("robot menu")] += visibleTexts(m);

        QTreeWidgetItem* header = ws->tree->topLevelItem(0);
        ws->tree->setCurrentItem(header->child(1));
        shown[QStringLiteral("offline robot")] = visibleTexts(window);

        window->showConfirmDialog(DialogIcon::Warning, ConnectDialog::tr("Remove Workspace"),
                                  ConnectDialog::tr("Workspace credentials and vault secrets will be removed "
                                                    "from your machine. Do you want to continue?"),
                                  [](bool) {});
        for (QDialog* dialog : visibleDialogs())
            shown[QStringLiteral("confirmation")] += visibleTexts(dialog);
        closeAllDialogs();
        window->showMessageDialog(DialogIcon::Error, ConnectDialog::tr("Connection failed"),
                                  ConnectDialog::tr("Please check your credentials and try again."));
        for (QDialog* dialog : visibleDialogs())
            shown[QStringLiteral("message")] += visibleTexts(dialog);
        closeAllDialogs();

        StatusDialog status;
        status.show();
        shown[QStringLiteral("status window")] = visibleTexts(&status);

        return shown; // the tray takes the windows with it
    }

private Q_SLOTS:
    void nothingVisibleIsLeftInEnglish()
    {
        SimulatorFixture sandbox; // a private, empty profile; no runner is started
        const QMap<QString, QStringList> english = screens();
        QVERIFY(!english.value(QStringLiteral("sign-in form")).isEmpty());

        // The test's environment asks for German (LANGUAGE=de), as a user's would.
        QCOMPARE(translations::install(), QStringLiteral("de_DE"));
        const QMap<QString, QStringList> german = screens();
        const QSet<QString> translatable = testenv::translatableTexts(QStringLiteral("halvik-tray_de.ts"));
        QVERIFY(translatable.contains(QStringLiteral("Sign In")));

        for (auto it = german.cbegin(); it != german.cend(); ++it) {
            const QStringList englishTexts = english.value(it.key());
            QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
            QStringList left;
            // A kept name may carry data in brackets: "Halvik Connect ( acme.halvik.app )".
            static const QRegularExpression bracketed(QStringLiteral("\\s*\\(.*\\)$"));
            for (const QString& text : it.value()) {
                const QString name = QString(text).remove(bracketed);
                if (englishTexts.contains(text) && !kept.contains(name) && !left.contains(text))
                    left.append(text);
            }
            // Data shown as it is (robot names, log lines, a workspace's
            // initials on its button) is not a text of the program.
            static const QRegularExpression initials(QStringLiteral("^[A-Z]{1,2}$"));
            static const QRegularExpression version(QStringLiteral("^v\\d+\\.\\d+\\.\\d+$"));
            left.removeIf([](const QString& t) {
                return t.startsWith(QLatin1String("Robot ")) || t.contains(QLatin1String("signing in")) ||
                       initials.match(t).hasMatch() || version.match(t).hasMatch();
            });
            QVERIFY2(left.isEmpty(),
                     qPrintable(it.key() + QStringLiteral(": ") + left.join(QStringLiteral(" | "))));

            // What German keeps as it is must still reach the translator:
            // another language may not keep it.
            QStringList untranslatable;
            for (const QString& text : it.value()) {
                const QString name = QString(text).remove(bracketed);
                if (kept.contains(name) && !translatable.contains(name) && !untranslatable.contains(name))
                    untranslatable.append(name);
            }
            QVERIFY2(untranslatable.isEmpty(),
                     qPrintable(it.key() + QStringLiteral(", not in the .ts file: ") +
                                untranslatable.join(QStringLiteral(" | "))));
        }
        QVERIFY(german.value(QStringLiteral("sign-in form")).contains(QStringLiteral("Anmelden")));
        QVERIFY(german.value(QStringLiteral("tray menu")).contains(QStringLiteral("Einstellungen")));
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
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestGerman tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_german.moc"
