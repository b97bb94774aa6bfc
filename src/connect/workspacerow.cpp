#include "connect/workspacerow.h"

#include "model/records.h"

#include <QHBoxLayout>
#include <QLayoutItem>
#include <QWidget>

void releaseWorkspaceRow(Workspace* ws)
{
    if (!ws || !ws->rowLayout)
        return;
    if (QLayoutItem* marker = ws->rowLayout->itemAt(0); marker && marker->widget())
        marker->widget()->hide();
    delete ws->rowLayout;
    ws->rowLayout = nullptr;
}
