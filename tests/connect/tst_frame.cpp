// The connect window's fixed frame: form objects, chrome and window flags.

#include "connect/connectdialog.h"

#include "testenv.h"
#include "widgets/qbutton.h"
#include "widgets/qgrip.h"
#include "widgets/titlebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Each test builds its own window on the stack, with no parent. Many parts are found by object
// name through findChild, so the names in the form are a contract: renaming one breaks these
// lookups.
class TestFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formObjectsExist_data()
    {
        QTest::addColumn<QString>("name");
        // One row per name, so a missing object is reported by itself and the rest are still
        // checked.
        for (const char* name :
             {"gridLayout", "top_h_layout", "left_v_layout", "right_v_layout", "bottom_h_layout", "v_layout",
              "inner_h_layout_2", "scrollWidget", "scrollArea_2", "scroll_v_layout", "versionText",
              "tabBarWidget", "scrollArea", "ws_v_layout", "btn_workspace_name", "treeView", "ws_widget"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void formObjectsExist()
    {
        QFETCH(QString, name);
        ConnectDialog window(nullptr);
        // Layouts and widgets are both in the list; QObject is their common base, and findChild
        // searches the whole tree below the window.
        QVERIFY2(window.findChild<QObject*>(name), qPrintable(name));
    }

    void chrome()
    {
        ConnectDialog window(nullptr);
        QCOMPARE(window.objectName(), QStringLiteral("ConnectDialog"));
        // No show() is called here: constructing the window is enough to make it visible.
        QVERIFY(window.isVisible());
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(window.windowTitle(), QStringLiteral("Halvik Connect"));

        // The title bar sits above the window body.
        auto* vLayout = window.findChild<QVBoxLayout*>(QStringLiteral("v_layout"));
        QVERIFY(qobject_cast<Titlebar*>(vLayout->itemAt(0)->widget()));

        // Eight grips framing the body, each in its place.
        const QList<QGrip*> grips = window.findChildren<QGrip*>();
        QCOMPARE(grips.size(), 8);
        // Lists the grip positions of one layout in layout order. Items without a widget, such as
        // spacers, give null, which qobject_cast passes through, so they are skipped along with
        // other kinds of widget.
        auto positions = [&](const char* layoutName) {
            QList<int> found;
            auto* layout = window.findChild<QLayout*>(QString::fromLatin1(layoutName));
            for (int i = 0; i < layout->count(); ++i) {
                if (auto* grip = qobject_cast<QGrip*>(layout->itemAt(i)->widget()))
                    found.append(grip->position());
            }
            return found;
        };
        // The extra parentheses keep the macro from splitting the list at its commas; a
        // one-element list needs none. The four layouts account for 3 + 1 + 1 + 3 = 8 grips.
        QCOMPARE(positions("top_h_layout"), (QList<int>{QGrip::TopLeft, QGrip::Top, QGrip::TopRight}));
        QCOMPARE(positions("left_v_layout"), QList<int>{QGrip::Left});
        QCOMPARE(positions("right_v_layout"), QList<int>{QGrip::Right});
        QCOMPARE(positions("bottom_h_layout"),
                 (QList<int>{QGrip::BottomLeft, QGrip::Bottom, QGrip::BottomRight}));
        for (QGrip* grip : grips) {
            QCOMPARE(grip->background(), QStringLiteral("#40444b"));
            QCOMPARE(grip->border(), QStringLiteral("#202225"));
        }

        // "Add Workspace" first in the column, the version text last; the
        // robot column hidden.
        auto* column = window.findChild<QVBoxLayout*>(QStringLiteral("scroll_v_layout"));
        auto* add = qobject_cast<QButton*>(column->itemAt(0)->widget());
        QVERIFY(add);
        QCOMPARE(add->toolTip(), QStringLiteral("Add Workspace"));
        QCOMPARE(add->accessibleName(), QStringLiteral("Add Workspace"));
        auto* version = qobject_cast<QLabel*>(column->itemAt(column->count() - 1)->widget());
        QVERIFY(version);
        QCOMPARE(version->text(), QStringLiteral("v24.7.0"));
        // isHidden() is true when the widget itself is hidden, whereas !isVisible() would also be
        // true if only a parent were.
        QVERIFY(window.findChild<QWidget*>(QStringLiteral("tabBarWidget"))->isHidden());
    }

    void closeButtonHidesToTray()
    {
        ConnectDialog window(nullptr);
        // The spy has to be connected before the click, since it records only later emissions.
        QSignalSpy minimized(&window, &ConnectDialog::minimizeToTray);
        QPushButton* close = nullptr;
        // The search stays inside the title bar and goes by tool tip; if several buttons matched,
        // the last would be taken.
        for (QPushButton* candidate : window.findChild<Titlebar*>()->findChildren<QPushButton*>()) {
            if (candidate->toolTip() == QStringLiteral("Close"))
                close = candidate;
        }
        QVERIFY(close);
        close->click();
        QCOMPARE(minimized.size(), 1);
        QVERIFY(!window.isVisible());
    }
};

HALVIK_TEST_MAIN(TestFrame)
#include "tst_frame.moc"
