// What the connect window looks like to someone who uses the keyboard or
// needs more contrast, and with names of any length or script: the focus
// ring, the high-contrast look, elided names, workspace initials, the robot
// tree's scroll bar and the window's size on its screen. Pixels are compared
// in grabs of the window, as it is painted.

#include "app/globals.h"
#include "widgets/elided.h"
#include "widgets/looks.h"
#include "widgets/plaintext.h"
#include "windowfixture.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

using Probe = ConnectDialogProbe;
using halvik::widgets::contrastRatio;

namespace {

// The picture of a widget as its window shows it.
QImage shot(QWidget* widget)
{
    QWidget* window = widget->window();
    return window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage();
}

// Pixels of two pictures of one widget that differ by at least `ratio`.
int changedPixels(const QImage& before, const QImage& after, double ratio)
{
    int changed = 0;
    const int w = qMin(before.width(), after.width());
    const int h = qMin(before.height(), after.height());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (contrastRatio(before.pixelColor(x, y), after.pixelColor(x, y)) >= ratio)
                ++changed;
        }
    }
    return changed;
}

// Pixels light enough to stand out on the dark window.
int lightPixels(const QImage& image)
{
    int light = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            light += halvik::widgets::relativeLuminance(image.pixelColor(x, y)) > 0.3 ? 1 : 0;
    }
    return light;
}

QString describe(const QWidget* widget)
{
    QString name = widget->objectName();
    if (name.isEmpty())
        name = widget->accessibleName();
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(widget->metaObject()->className()), name);
}

// The contrast between a text and what it is drawn on, from a picture of
// it: the commonest colour is the background, the text's colour the one
// that stands out most from it.
double textContrast(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = qMax(best, contrastRatio(QColor(background), QColor(it.key())));
    return best;
}

} // namespace

class TestLooks : public QObject
{
    Q_OBJECT

private:
    SimulatorFixture* files = nullptr;
    ConnectDialog* window = nullptr;
    QByteArray savedPath;

    void openWindow()
    {
        window = new ConnectDialog(nullptr);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    Workspace* listed(const QList<RobotInfo*>& robots, const QString& name = QStringLiteral("Acme"))
    {
        Workspace* ws = Probe::current(window);
        ws->name = name;
        Probe::robotsListed(window, Probe::signIn(ws), robots);
        return ws;
    }

    Workspace* listed()
    {
        return listed({new RobotInfo("r1", "Robot One"), new RobotInfo("r2", "Robot Two")});
    }

    static QTreeWidgetItem* rowItem(Workspace* ws, const QString& id)
    {
        QTreeWidgetItem* header = ws->tree->topLevelItem(0);
        for (int i = 0; i < header->childCount(); ++i) {
            if (header->child(i)->data(0, Qt::UserRole).toString() == id)
                return header->child(i);
        }
        return nullptr;
    }

    Session* select(Workspace* ws, const QString& id)
    {
        ws->tree->setCurrentItem(rowItem(ws, id));
        return ws->sessions.value(id);
    }

    // The widgets the Tab key reaches in a window now, its containers aside.
    static QList<QWidget*> tabStops(QWidget* top)
    {
        QList<QWidget*> stops;
        const QList<QWidget*> all = top->findChildren<QWidget*>();
        for (QWidget* widget : all) {
            if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible() || !widget->isEnabled())
                continue;
            // Scroll areas that only hold other widgets are no stop of the
            // Tab chain; what they hold is checked.
            if (qobject_cast<QScrollArea*>(widget))
                continue;
            if (widget->width() < 4 || widget->height() < 4)
                continue;
            stops.append(widget);
        }
        return stops;
    }

    // Every Tab stop of the window's current state shows keyboard focus by
    // at least a ring's worth of pixels that change by `ratio`.
    void checkRings(QWidget* top, const QString& state, QStringList& faults)
    {
        for (QWidget* widget : tabStops(top)) {
            if (QWidget* focused = QApplication::focusWidget())
                focused->clearFocus();
            QCoreApplication::processEvents();
            const QImage before = shot(widget);
            widget->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            const QImage after = shot(widget);
            const int changed = changedPixels(before, after, 3.0);
            // Half the widget's outline: a ring that goes all round, less
            // its rounded corners and what its neighbours cover.
            const int ring = widget->width() + widget->height();
            if (changed < ring)
                faults.append(QStringLiteral("%1 in %2: %3 of %4 pixels")
                                  .arg(describe(widget), state)
                                  .arg(changed)
                                  .arg(ring));
            widget->clearFocus();
        }
    }

    // The window's states with their Tab stops: the sign-in form, a robot's
    // log with its toolbar, an offline robot's page.
    template <typename Check> void eachState(Check check)
    {
        Session* form = Probe::form(window, Probe::current(window));
        Probe::showWorkspace(window, Probe::current(window));
        form->workspaceEdit->setText(QStringLiteral("acme.example.com"));
        form->usernameEdit->setText(QStringLiteral("user@example.com"));
        form->passwordEdit->setText(QStringLiteral("secret77"));
        QVERIFY(form->signInButton->isEnabled());
        check(window, QStringLiteral("sign-in form"));

        Workspace* ws = listed();
        Session* r1 = select(ws, QStringLiteral("r1"));
        check(window, QStringLiteral("offline robot"));
        r1->currentPage = Probe::logsPage(window, r1);
        Probe::showWorkspace(window, ws);
        Probe::receivedLog(window, r1, QStringLiteral("robot started"));
        check(window, QStringLiteral("robot log"));

        window->showConfirmDialog(DialogIcon::Warning, QStringLiteral("Remove Workspace"),
                                  QStringLiteral("Do you want to continue?"), [](bool) {});
        for (QDialog* dialog : visibleDialogs()) {
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            check(dialog, QStringLiteral("confirmation"));
        }
    }

private Q_SLOTS:
    void init()
    {
        files = new SimulatorFixture;
        savedPath = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        halvik::appSettings().clear();
    }

    void cleanup()
    {
        halvik::widgets::setHighContrast(false);
        closeAllDialogs();
        delete window;
        window = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qputenv("PATH", savedPath);
        delete files;
        files = nullptr;
    }

    void focusRingOnEveryTabStop_data()
    {
        QTest::addColumn<bool>("highContrast");
        QTest::newRow("default look") << false;
        QTest::newRow("high contrast") << true;
    }

    void focusRingOnEveryTabStop()
    {
        QFETCH(bool, highContrast);
        halvik::widgets::setHighContrast(highContrast);
        openWindow();
        QStringList faults;
        eachState([&](QWidget* top, const QString& state) { checkRings(top, state, faults); });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The current row of the tree shows where the keyboard is in it.
    void treeShowsItsCurrentRow()
    {
        openWindow();
        Workspace* ws = listed();
        select(ws, QStringLiteral("r2"));
        const QRect row = ws->tree->visualItemRect(ws->tree->currentItem());
        auto rowShot = [&] {
            return ws->tree->viewport()->grab(row).toImage();
        };
        // Signing in put the focus on the first robot; the look before the
        // keyboard arrives is the tree's unfocused one.
        ws->tree->clearFocus();
        QCoreApplication::processEvents();
        const QImage before = rowShot();
        ws->tree->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QVERIFY(changedPixels(before, rowShot(), 3.0) >= row.width());
    }

    // A click gives focus without a ring; the keyboard's focus has one.
    void ringOnlyForKeyboardFocus()
    {
        openWindow();
        Session* form = Probe::form(window, Probe::current(window));
        Probe::showWorkspace(window, Probe::current(window));
        QLineEdit* field = form->usernameEdit;
        QTest::mouseClick(field, Qt::LeftButton);
        QVERIFY(field->hasFocus());
        QVERIFY(!field->property(halvik::widgets::keyboardFocusProperty).toBool());
        QTest::keyClick(field, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        QVERIFY(next && next != field);
        QVERIFY(next->property(halvik::widgets::keyboardFocusProperty).toBool());
        QVERIFY(!field->property(halvik::widgets::keyboardFocusProperty).toBool());
    }

    // Every text the window shows stands out from its background by 4.5:1
    // in the high-contrast look; the default look is the design's own.
    void highContrastTexts()
    {
        halvik::widgets::setHighContrast(true);
        openWindow();
        QStringList faults;
        eachState([&](QWidget* top, const QString& state) {
            const QList<QWidget*> all = top->findChildren<QWidget*>();
            for (QWidget* widget : all) {
                if (!widget->isVisible() || widget->width() < 2 || widget->height() < 2)
                    continue;
                QString text;
                if (auto* label = qobject_cast<QLabel*>(widget); label && label->pixmap().isNull())
                    text = label->text();
                else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                    text = button->text();
                else if (auto* edit = qobject_cast<QLineEdit*>(widget))
                    text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
                if (text.trimmed().isEmpty() || !widget->findChildren<QWidget*>().isEmpty())
                    continue;
                const double ratio = textContrast(shot(widget));
                if (ratio < 4.5)
                    faults.append(QStringLiteral("%1 \"%2\" in %3: %4:1")
                                      .arg(describe(widget), text, state)
                                      .arg(ratio, 0, 'f', 2));
            }
        });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        // Off again: every sheet is its own once more.
        halvik::widgets::setHighContrast(false);
        Workspace* ws = Probe::current(window);
        QVERIFY(ws->tree->styleSheet().contains(QLatin1String("#393c43")));
    }

    // The palette's text pairs in the high-contrast look, worked out from
    // the sheets themselves.
    void highContrastPairs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("background");
        const QStringList texts{"#fff", "#ecf2f5", "#c0cdda", "#8e9297", "#777", "#BEBEBE", "#36393f"};
        const QStringList backgrounds{"#202225", "#292b2f", "#2f3136", "#32353b", "#34373c", "#36393f",
                                      "#393c43", "#40444b", "#3ba55d", "#328c4f", "#45bf6c", "#ff5341",
                                      "#c0cdda", "#8e9297", "#567aa0", "#3c6084", "#c00",    "#f00"};
        for (const QString& text : texts) {
            for (const QString& background : backgrounds)
                QTest::addRow("%s on %s", qPrintable(text), qPrintable(background)) << text << background;
        }
    }

    void highContrastPairs()
    {
        QFETCH(QString, text);
        QFETCH(QString, background);
        const QString sheet = halvik::widgets::highContrastSheet(
            QStringLiteral("QLabel{color: %1; background-color: %2; border: 1px solid #32353b}")
                .arg(text, background));
        static const QRegularExpression colours(
            QStringLiteral("color: (#[0-9a-f]{6}); background-color: "
                           "(#[0-9a-f]{6}); border: 1px solid (#[0-9a-f]{6})"));
        const QRegularExpressionMatch match = colours.match(sheet);
        QVERIFY2(match.hasMatch(), qPrintable(sheet));
        QVERIFY(contrastRatio(QColor(match.captured(1)), QColor(match.captured(2))) >= 4.5);
        // A ring (a light border) stands out 3:1 from the surface and from
        // an unfocused border.
        const QString ring = halvik::widgets::highContrastSheet(QStringLiteral("border: 2px solid #fff"));
        const QColor ringColour(ring.section(QLatin1Char('#'), 1).left(6).prepend(QLatin1Char('#')));
        QVERIFY(contrastRatio(ringColour, QColor(match.captured(2))) >= 3.0);
        // The window's unfocused borders are all dark ones.
        QVERIFY(contrastRatio(ringColour, QColor(match.captured(3))) >= 3.0);
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("letters") << QStringLiteral("acme") << QStringLiteral("AC");
        QTest::newRow("emoji second")
            << QStringLiteral("R\U0001F916 Robo Works") << QStringLiteral("R\U0001F916");
        QTest::newRow("emoji first") << QStringLiteral("\U0001F916Robo") << QStringLiteral("\U0001F916R");
        QTest::newRow("skin tone") << QStringLiteral("\U0001F44D\U0001F3FDok")
                                   << QStringLiteral("\U0001F44D\U0001F3FDO");
        QTest::newRow("flag") << QStringLiteral("\U0001F1E9\U0001F1EAde")
                              << QStringLiteral("\U0001F1E9\U0001F1EAD");
        QTest::newRow("combining accent") << QStringLiteral("e\u0301cole") << QStringLiteral("E\u0301C");
        QTest::newRow("one character") << QStringLiteral("x") << QStringLiteral("X");
        QTest::newRow("empty") << QString() << QString();
    }

    // The workspace button shows two whole characters, whatever the script.
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(halvik::widgets::initials(name), expected);
        if (name.isEmpty())
            return;
        openWindow();
        Workspace* ws = listed({new RobotInfo("r1", "Robot One")}, name);
        QPushButton* button = Probe::workspaceButton(ws);
        QCOMPARE(button->text(), expected);
    }

    // A name of any length is elided where it is drawn and whole where it
    // is read: the window keeps its width.
    void longNamesNeverWidenTheWindow()
    {
        openWindow();
        const int width = window->width();
        const QString longName = QStringLiteral("Invoice ") + QString(292, QLatin1Char('x'));
        Workspace* ws = listed({new RobotInfo("r1", longName), new RobotInfo("r2", "Robot Two")}, longName);
        Session* r1 = select(ws, QStringLiteral("r1"));
        r1->currentPage = Probe::logsPage(window, r1);
        Probe::showWorkspace(window, ws);
        QCoreApplication::processEvents();
        QTRY_COMPARE(window->width(), width);
        const QRect screen = window->screen()->availableGeometry();
        QVERIFY(window->width() <= screen.width());

        auto* row = qobject_cast<ElidedLabel*>(Probe::row(ws, QStringLiteral("r1"))->nameLabel);
        QVERIFY(row);
        QCOMPARE(row->text(), longName);
        QVERIFY(row->isElided());
        QVERIFY(row->shownText().endsWith(QChar(0x2026)));
        QVERIFY(row->width() < ws->tree->width());

        auto* title = r1->logsPage->findChild<ElidedLabel*>(QStringLiteral("robot_name"));
        QVERIFY(title);
        QCOMPARE(title->text(), longName);
        QVERIFY(title->isElided());
        auto* clear = r1->logsPage->findChild<QWidget*>(QStringLiteral("clear_logs"));
        QVERIFY(clear->mapTo(window, QPoint(clear->width(), 0)).x() <= window->width());

        auto* name = window->findChild<ElidedButton*>(QStringLiteral("btn_workspace_name"));
        QVERIFY(name && name->isElided());
        // The whole name where it is read, in lines no wider than a tip.
        const QString tip = halvik::widgets::nameToolTip(longName);
        QVERIFY(tip.contains(QLatin1String("<br>")));
        QCOMPARE(QString(tip).remove(QLatin1String("<br>")).contains(longName), true);
        QCOMPARE(Probe::workspaceButton(ws)->toolTip(), tip);
    }

    // Twenty robots scroll: the tree's scroll bar is the log's dark one (the
    // same declarations),
    // not boxes outlined in white.
    void treeScrollBarIsDark()
    {
        openWindow();
        QList<RobotInfo*> robots;
        for (int i = 0; i < 20; ++i)
            robots.append(new RobotInfo(QStringLiteral("r%1").arg(i), QStringLiteral("Robot %1").arg(i)));
        Workspace* ws = listed(robots);
        QScrollBar* bar = ws->tree->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        const int tree = lightPixels(shot(bar));

        Session* r1 = select(ws, QStringLiteral("r1"));
        r1->currentPage = Probe::logsPage(window, r1);
        Probe::showWorkspace(window, ws);
        for (int i = 0; i < 300; ++i)
            Probe::receivedLog(window, r1, QStringLiteral("line %1").arg(i));
        Probe::logView(r1)->flush();
        QScrollBar* logBar = Probe::logView(r1)->verticalScrollBar();
        QTRY_VERIFY(logBar->isVisible());
        const int log = lightPixels(shot(logBar));
        // Both have their two arrows; the log's bar nothing else that is light.
        QVERIFY2(tree <= log + 10, qPrintable(QStringLiteral("tree %1, log %2").arg(tree).arg(log)));
    }

    // The first size and a stored one fit the screen the window opens on,
    // at any scale (the test runs again at QT_SCALE_FACTOR=1.5).
    void windowFitsTheScreen_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("first start") << false;
        QTest::newRow("stored size") << true;
    }

    void windowFitsTheScreen()
    {
        QFETCH(bool, stored);
        if (stored) {
            QSettings& settings = halvik::appSettings();
            settings.setValue(QStringLiteral("x"), 0);
            settings.setValue(QStringLiteral("y"), 0);
            settings.setValue(QStringLiteral("width"), 5000);
            settings.setValue(QStringLiteral("height"), 4000);
        }
        openWindow();
        const QRect screen = window->screen()->availableGeometry();
        QVERIFY2(window->width() <= screen.width() && window->height() <= screen.height(),
                 qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                .arg(window->width())
                                .arg(window->height())
                                .arg(screen.width())
                                .arg(screen.height())));
    }
};

HALVIK_TEST_MAIN(TestLooks)
#include "tst_looks.moc"
