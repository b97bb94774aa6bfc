// A workspace's row as the window releases it with the record.
#include "testenv.h"

#include "connect/workspacerow.h"
#include "model/records.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class TestWorkspaceRow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The row layout is torn down, the marker widget only hidden (the window owns it).
    void releaseDeletesLayoutAndHidesMarker()
    {
        QWidget row;
        auto* marker = new QPushButton(&row);
        marker->show();
        Workspace ws;
        QPointer<QHBoxLayout> layout = new QHBoxLayout;
        ws.rowLayout = layout;
        ws.rowLayout->addWidget(marker);
        releaseWorkspaceRow(&ws);
        QVERIFY(marker->isHidden());
        QVERIFY(layout.isNull());
        QCOMPARE(ws.rowLayout, nullptr);
        releaseWorkspaceRow(&ws); // twice: no harm
    }
};

HALVIK_TEST_MAIN(TestWorkspaceRow)
#include "tst_workspacerow.moc"
