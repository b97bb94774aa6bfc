#pragma once

#include <QCoreApplication>
#include <QSet>
#include <QString>
#include <QtTest>

namespace testenv {

// Points HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR at a fresh private folder
// that is removed when the process ends. Must run before any QSettings or
// QDir::homePath() lookup, so the test mains call it before QApplication.
void isolateHome();

// The private home folder made by isolateHome().
QString home();

// Folder holding the runner simulator (build/tools), from the CTest environment.
QString toolsDir();

// Root of the source tree, for fixtures.
QString sourceDir();

// The English source texts of a translation file under translations/
// ("halvik-tray_de.ts"), with the '&' of mnemonics removed: what a
// translator is given. Empty when the file cannot be read.
QSet<QString> translatableTexts(const QString& tsName);

// Writes `contents` as the whole file, making its folder; fails the running
// test when the file cannot be written.
void writeFile(const QString& path, const QByteArray& contents);
// The whole file; empty when it cannot be read.
QByteArray readFile(const QString& path);

} // namespace testenv

// Like QTEST_MAIN, but with a private home folder and the offscreen platform
// unless the caller chose another one. For tests that need a display: as with
// QTEST_MAIN, a QApplication when the test links Qt Widgets (which defines
// QT_WIDGETS_LIB), a QGuiApplication when it links Qt Gui only.
#if defined(QT_WIDGETS_LIB)
#include <QApplication>
#define HALVIK_TEST_APPLICATION QApplication
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
#define HALVIK_TEST_APPLICATION QGuiApplication
#endif
#ifdef HALVIK_TEST_APPLICATION
#define HALVIK_TEST_MAIN(TestObject)                                                                         \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        testenv::isolateHome();                                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                  \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                         \
        HALVIK_TEST_APPLICATION app(argc, argv);                                                             \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
#endif

// Like QTEST_GUILESS_MAIN, with a private home folder: for the tests of code
// that needs no display (a QCoreApplication, no platform plugin).
#define HALVIK_TEST_GUILESS_MAIN(TestObject)                                                                 \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        testenv::isolateHome();                                                                              \
        QCoreApplication app(argc, argv);                                                                    \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
