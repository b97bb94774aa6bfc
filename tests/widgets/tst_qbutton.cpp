/*
 * Checks the style sheet a button builds from its colour and radius lists and its scalar values,
 * then its clicks, focus and rendered colours, and finally how a loading button shows a movie as
 * its icon. The sheet tests pick single rules out of the text with ruleProperties() and compare
 * them property by property. The selectors list and the expected columns share one state order, so
 * an index means the same state in both. The rendering test reads a pixel from the painted widget
 * instead, which shows that the rules take effect.
 */
#include "testenv.h"
#include "widgets/qbutton.h"
#include "widgets/qloadingbutton.h"

#include <QHBoxLayout>
#include <QImage>
#include <QMovie>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The values one rule of a style sheet sets, keyed by property name.
QMap<QString, QString> ruleProperties(const QString& sheet, const QString& selector)
{
    QMap<QString, QString> properties;
    // The brace must follow the selector directly or after white space, so "QPushButton" does not
    // match "QPushButton:hover{", where a colon comes next. The body ends at the first closing
    // brace, and the first matching rule is used.
    const QRegularExpression rule(QRegularExpression::escape(selector) + QStringLiteral("\\s*\\{([^}]*)\\}"));
    const QRegularExpressionMatch match = rule.match(sheet);
    // Without a match the map stays empty, and value() then returns an empty string, which fails a
    // comparison with a real value.
    if (!match.hasMatch())
        return properties;
    for (const QString& declaration : match.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Splits at the first colon only, so a value may contain further ones. White space after
        // the last semicolon survives SkipEmptyParts but has no colon, and is skipped.
        const int colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        // A property given twice keeps its last value, as it does in a style sheet.
        properties.insert(declaration.left(colon).trimmed(), declaration.mid(colon + 1).trimmed());
    }
    return properties;
}

// State order of the constructor lists: disabled, normal, hover, focus.
const QStringList selectors{QStringLiteral("QPushButton:disabled"), QStringLiteral("QPushButton"),
                            QStringLiteral("QPushButton:hover"), QStringLiteral("QPushButton:focus")};

// Paints the widget into an image and reads its middle pixel. The result is the background only
// while no text or icon covers the centre.
QColor centreColour(QWidget* widget)
{
    // The middle is computed from the image's own size, which is in device pixels, so it holds at
    // other pixel ratios too.
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

class TestQButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void templateText();
    void styleSheet_data();
    void styleSheet();
    void scalarValues();
    void onClickedOncePerClick();
    void mouseClickClearsFocus();
    void stateBackgrounds();
    void loadingButtonWithoutMovie();
    void loadingButtonMovie();
    void loadingButtonSecondMovieIgnored();
    void loadingButtonRestartsAFiniteMovie();
};

void TestQButton::templateText()
{
    // Placeholders %16 and %17 must not occur: the seventeenth argument of the
    // multi-argument arg() has to land on %18 (min-height).
    for (int n = 0; n <= 18; ++n) {
        // The multi-argument arg() fills placeholders in ascending order: %0 to %15 take the first
        // sixteen arguments, and the next number present is %18.
        const bool expected = n != 16 && n != 17;
        // arg() replaces the %1 and leaves the percent sign before it: n = 1 gives "%1(?!\d)". The
        // lookahead keeps that from matching the start of %10 to %18.
        const QRegularExpression placeholder(QStringLiteral("%%1(?!\\d)").arg(n));
        QCOMPARE(buttonStyleTemplate.contains(placeholder), expected);
    }
    QVERIFY(buttonStyleTemplate.startsWith(QStringLiteral("QPushButton{             background-color: %0;")));
    QVERIFY(buttonStyleTemplate.endsWith(QStringLiteral("border: 1px solid #202225;         } ")));
    // Pins the length, white space included, so an edit that adds or drops a character fails here
    // even if the rules still parse.
    QCOMPARE(buttonStyleTemplate.size(), 949);

    const QString sheet = QButton().styleText();
    // The checked background is fixed in the sheet; stateBackgrounds() checks the same colour as
    // painted.
    QCOMPARE(ruleProperties(sheet, QStringLiteral("QPushButton:checked"))
                 .value(QStringLiteral("background-color")),
             QStringLiteral("#8e9297"));
    const auto tip = ruleProperties(sheet, QStringLiteral("QToolTip"));
    QCOMPARE(tip.value(QStringLiteral("background")), QStringLiteral("#2f3136"));
    QCOMPARE(tip.value(QStringLiteral("color")), QStringLiteral("#ecf2f5"));
    QCOMPARE(tip.value(QStringLiteral("padding")), QStringLiteral("2px"));
    QCOMPARE(tip.value(QStringLiteral("border")), QStringLiteral("1px solid #202225"));
    const auto normal = ruleProperties(sheet, QStringLiteral("QPushButton"));
    QCOMPARE(normal.value(QStringLiteral("font-weight")), QStringLiteral("bold"));
    QCOMPARE(normal.value(QStringLiteral("font-size")), QStringLiteral("1em"));
    QCOMPARE(normal.value(QStringLiteral("outline")), QStringLiteral("0"));
}

void TestQButton::styleSheet_data()
{
    // Selects the constructor without arguments, which the three empty lists alone could not tell
    // apart from passing empty lists.
    QTest::addColumn<bool>("useDefaults");
    QTest::addColumn<QStringList>("backgrounds");
    QTest::addColumn<QStringList>("colors");
    QTest::addColumn<QStringList>("radii");
    // Expected per state: disabled, normal, hover, focus.
    QTest::addColumn<QStringList>("expectedBackgrounds");
    QTest::addColumn<QStringList>("expectedColors");
    QTest::addColumn<QStringList>("expectedRadii");

    // The fallback for a list without entries: white for both backgrounds and text colours, and a
    // radius of 6px.
    const QStringList white{"#fff", "#fff", "#fff", "#fff"};
    const QStringList six{"6px", "6px", "6px", "6px"};

    QTest::newRow("defaults") << true << QStringList() << QStringList() << QStringList() << white << white
                              << six;
    // Lists passed explicitly but empty must give the same values as the default constructor.
    QTest::newRow("empty lists") << false << QStringList() << QStringList() << QStringList() << white << white
                                 << six;
    // A short list is filled up with its last entry, so a single entry serves all four states.
    QTest::newRow("one entry") << false << QStringList{"#111"} << QStringList{"#aaa"} << QStringList{"1px"}
                               << QStringList{"#111", "#111", "#111", "#111"}
                               << QStringList{"#aaa", "#aaa", "#aaa", "#aaa"}
                               << QStringList{"1px", "1px", "1px", "1px"};
    // Entry 0 goes to disabled and entry 1 to normal; hover and focus, at indexes 2 and 3, are
    // past the end and repeat entry 1.
    QTest::newRow("two entries") << false << QStringList{"#8e9297", "#3ba55d"}
                                 << QStringList{"#36393f", "#ecf2f5"} << QStringList{"1px", "2px"}
                                 << QStringList{"#8e9297", "#3ba55d", "#3ba55d", "#3ba55d"}
                                 << QStringList{"#36393f", "#ecf2f5", "#ecf2f5", "#ecf2f5"}
                                 << QStringList{"1px", "2px", "2px", "2px"};
    // Only focus, at index 3, is past the end here and repeats entry 2.
    QTest::newRow("three entries") << false << QStringList{"#111", "#222", "#333"}
                                   << QStringList{"#aaa", "#bbb", "#ccc"} << QStringList{"1px", "2px", "3px"}
                                   << QStringList{"#111", "#222", "#333", "#333"}
                                   << QStringList{"#aaa", "#bbb", "#ccc", "#ccc"}
                                   << QStringList{"1px", "2px", "3px", "3px"};
    QTest::newRow("four entries") << false << QStringList{"#8e9297", "#3ba55d", "#328c4f", "#45bf6c"}
                                  << QStringList{"#aaa", "#bbb", "#ccc", "#ddd"}
                                  << QStringList{"1px", "2px", "3px", "4px"}
                                  << QStringList{"#8e9297", "#3ba55d", "#328c4f", "#45bf6c"}
                                  << QStringList{"#aaa", "#bbb", "#ccc", "#ddd"}
                                  << QStringList{"1px", "2px", "3px", "4px"};
    // There are four states, so the fifth entry must not reach any of the rules.
    QTest::newRow("five entries") << false << QStringList{"#111", "#222", "#333", "#444", "#555"}
                                  << QStringList{"#aaa", "#bbb", "#ccc", "#ddd", "#eee"}
                                  << QStringList{"1px", "2px", "3px", "4px", "5px"}
                                  << QStringList{"#111", "#222", "#333", "#444"}
                                  << QStringList{"#aaa", "#bbb", "#ccc", "#ddd"}
                                  << QStringList{"1px", "2px", "3px", "4px"};
}

void TestQButton::styleSheet()
{
    QFETCH(bool, useDefaults);
    QFETCH(QStringList, backgrounds);
    QFETCH(QStringList, colors);
    QFETCH(QStringList, radii);
    QFETCH(QStringList, expectedBackgrounds);
    QFETCH(QStringList, expectedColors);
    QFETCH(QStringList, expectedRadii);

    // A failed QCOMPARE returns from the function early; the scoped pointer deletes the button
    // then too.
    QScopedPointer<QButton> button(useDefaults ? new QButton() : new QButton(backgrounds, colors, radii));
    const QString sheet = button->styleText();
    // The text must also be the sheet set on the widget, not just a string the button can return.
    QCOMPARE(button->styleSheet(), sheet);

    for (int state = 0; state < 4; ++state) {
        const auto rule = ruleProperties(sheet, selectors[state]);
        QCOMPARE(rule.value(QStringLiteral("background-color")), expectedBackgrounds[state]);
        QCOMPARE(rule.value(QStringLiteral("color")), expectedColors[state]);
        QCOMPARE(rule.value(QStringLiteral("border-radius")), expectedRadii[state]);
    }
    // The getters have to return the filled-up lists: for one entry, "#111" four times. Cutting at
    // four leaves open whether a fifth entry is kept.
    QCOMPARE(button->backgrounds().mid(0, 4), expectedBackgrounds);
    QCOMPARE(button->colors().mid(0, 4), expectedColors);
    QCOMPARE(button->radii().mid(0, 4), expectedRadii);
    // None of the values contains a percent sign, so one in the sheet would be a placeholder left
    // unfilled.
    QVERIFY(!sheet.contains(QLatin1Char('%')));
}

void TestQButton::scalarValues()
{
    const auto normalOf = [](const QButton& b) {
        return ruleProperties(b.styleText(), QStringLiteral("QPushButton"));
    };

    const QButton defaults;
    auto normal = normalOf(defaults);
    QCOMPARE(normal.value(QStringLiteral("margin")), QStringLiteral("0px"));
    QCOMPARE(normal.value(QStringLiteral("padding")), QStringLiteral("4px"));
    QCOMPARE(normal.value(QStringLiteral("min-width")), QStringLiteral("0px"));
    QCOMPARE(normal.value(QStringLiteral("min-height")), QStringLiteral("0px"));
    // Without a focus colour the border is still 1px wide, only transparent.
    QCOMPARE(ruleProperties(defaults.styleText(), QStringLiteral("QPushButton:focus"))
                 .value(QStringLiteral("border")),
             QStringLiteral("1px solid transparent"));
    QCOMPARE(defaults.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(defaults.objectName(), QStringLiteral("QButton"));
    QVERIFY(defaults.text().isEmpty());

    // Every scalar lands on its own property (min-height sits on %18).
    const QButton custom({"#000"}, {"#fff"}, {"3px"}, "#f0f", "1px", "2px", "30px", "40px");
    // The five scalars all differ, so two arguments swapped on their way into the template would
    // show up here.
    normal = normalOf(custom);
    QCOMPARE(normal.value(QStringLiteral("margin")), QStringLiteral("1px"));
    QCOMPARE(normal.value(QStringLiteral("padding")), QStringLiteral("2px"));
    QCOMPARE(normal.value(QStringLiteral("min-width")), QStringLiteral("30px"));
    QCOMPARE(normal.value(QStringLiteral("min-height")), QStringLiteral("40px"));
    // The fourth argument is only the colour; the sheet supplies "1px solid" and uses it in the
    // focus rule.
    QCOMPARE(ruleProperties(custom.styleText(), QStringLiteral("QPushButton:focus"))
                 .value(QStringLiteral("border")),
             QStringLiteral("1px solid #f0f"));
    QCOMPARE(custom.focusBorder(), QStringLiteral("#f0f"));
    QCOMPARE(custom.minHeight(), QStringLiteral("40px"));
}

void TestQButton::onClickedOncePerClick()
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* button = new QButton();
    // Adding the button to the layout makes the window its parent, so it is deleted with the
    // window.
    layout->addWidget(button);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QSignalSpy clicked(button, &QButton::onClicked);
    // QTest delivers the press and release before it returns, so the count can be checked without
    // waiting.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 2);
    // A click made by code must emit the signal just as one from the mouse does.
    button->click();
    QCOMPARE(clicked.count(), 3);
    // Pressing without releasing is no click.
    QTest::mousePress(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 3);
    // The release completes the press above, which makes this the fourth click.
    QTest::mouseRelease(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 4);
}

void TestQButton::mouseClickClearsFocus()
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* button = new QButton();
    auto* other = new QButton();
    layout->addWidget(button);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    // hasFocus() is true only in the active window, so the test has to wait for activation.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    button->setFocus(Qt::OtherFocusReason);
    // Without this check the last one could pass on a button that never had the focus.
    QVERIFY(button->hasFocus());
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->hasFocus());
}

void TestQButton::stateBackgrounds()
{
    // Rendered colours: the disabled and normal entries apply, and a checked
    // button shows the fixed checked background whatever its lists say.
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    // Hover and focus repeat the second colour, so the expected normal background does not depend
    // on where the mouse or the focus is. With no text and no rounding, the centre is plain
    // background.
    auto* button = new QButton({"#102030", "#3ba55d"}, {"#fff"}, {"0px"});
    button->setMinimumSize(60, 30);
    layout->addWidget(button);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(centreColour(button), QColor("#3ba55d"));
    // setChecked() has no effect on a button that is not checkable.
    button->setCheckable(true);
    button->setChecked(true);
    QCOMPARE(centreColour(button), QColor("#8e9297"));
    // Unchecked first, so that the disabled rule is tested without the checked rule matching as
    // well.
    button->setChecked(false);
    button->setEnabled(false);
    QCOMPARE(centreColour(button), QColor("#102030"));
}

void TestQButton::loadingButtonWithoutMovie()
{
    QLoadingButton button({"#111", "#222"});
    // The loading button must pass its lists on unchanged, giving the same sheet as a plain
    // button.
    QCOMPARE(button.styleText(), QButton({"#111", "#222"}).styleText());
    button.setIcon(QIcon(QPixmap(":/images/lock.png")));
    // With no movie set, start() and stop() must do nothing to the icon set by hand. With a movie,
    // stop() clears the icon.
    button.start();
    button.stop();
    QVERIFY(!button.movie());
    QVERIFY(!button.icon().isNull());
}

void TestQButton::loadingButtonMovie()
{
    QLoadingButton button;
    button.setMovie(QStringLiteral(":/images/loading.gif"));
    QMovie* movie = button.movie();
    QVERIFY(movie);
    QVERIFY(movie->isValid());
    // Setting a movie only loads it: nothing plays and no icon appears before the first frame.
    QCOMPARE(movie->state(), QMovie::NotRunning);
    QVERIFY(button.icon().isNull());

    // Steps one frame without starting the movie, which shows that the icon follows the movie's
    // frames and not the call to start().
    QVERIFY(movie->jumpToNextFrame());
    QVERIFY(!button.icon().isNull());
    QCOMPARE(button.icon().pixmap(24, 24).toImage(), movie->currentPixmap().toImage());

    button.start();
    QCOMPARE(movie->state(), QMovie::Running);
    button.stop();
    QCOMPARE(movie->state(), QMovie::NotRunning);
    QVERIFY(button.icon().isNull());
}

void TestQButton::loadingButtonSecondMovieIgnored()
{
    QLoadingButton button;
    button.setMovie(QStringLiteral(":/images/loading.gif"));
    QMovie* first = button.movie();
    button.start();
    QCOMPARE(first->state(), QMovie::Running);
    // Checked without running the event loop: the first frame must arrive within start() itself.
    QVERIFY(!button.icon().isNull());

    // A second movie is not loaded, but the call still has an effect: it stops the first one and
    // clears the icon. The file name shows that the kept QMovie was not pointed at the new image.
    button.setMovie(QStringLiteral(":/images/halvik.png"));
    QCOMPARE(button.movie(), first);
    QCOMPARE(first->fileName(), QStringLiteral(":/images/loading.gif"));
    QCOMPARE(first->state(), QMovie::NotRunning);
    QVERIFY(button.icon().isNull());
}

void TestQButton::loadingButtonRestartsAFiniteMovie()
{
    // Two 1 x 1 frames of 10 ms and no loop extension: the animation plays
    // once and ends, unlike the endless spinner.
    const QByteArray onceGif =
        QByteArray::fromHex("47494638396101000100800000000000ffffff"         // header, black and white
                            "21f90400010000002c0000000001000100000202440100" // frame 1: black
                            "21f90400010000002c00000000010001000002024c0100" // frame 2: white
                            "3b");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("once.gif"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(onceGif);
    // Closing flushes the buffered bytes, so the movie finds the whole file when it opens the
    // path.
    file.close();

    QLoadingButton button;
    button.setMovie(path);
    QMovie* movie = button.movie();
    QVERIFY(movie);
    // 0 means the movie plays once, while -1 would mean forever. An endless movie would never emit
    // finished(), and the restart could not be observed.
    QCOMPARE(movie->loopCount(), 0);
    // Connected before start() so that no end is missed.
    QSignalSpy ended(movie, &QMovie::finished);
    button.start();
    // Each end starts it again: it runs until stop().
    QTRY_VERIFY(ended.count() >= 2);
    // One end would also come from a movie that plays once and stays stopped; a second one needs a
    // restart. The movie must be running again by the time the end has been counted.
    QCOMPARE(movie->state(), QMovie::Running);
    // stop() has to end the playing for good and must not set off another restart.
    button.stop();
    QCOMPARE(movie->state(), QMovie::NotRunning);
    QVERIFY(button.icon().isNull());
}

HALVIK_TEST_MAIN(TestQButton)
#include "tst_qbutton.moc"
