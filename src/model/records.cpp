/*
 * Frees what the records own: a workspace deletes its sessions and login info, a session its
 * robot.
 */
#include "model/records.h"

#include <QHBoxLayout>
#include <QLayoutItem>
#include <QUuid>
#include <QWidget>

Workspace::Workspace() : m_uuid(QUuid::createUuid().toString()) {}

Workspace::~Workspace()
{
    if (rowLayout) {
        // Deleting a layout leaves its widgets alive, so the marker is hidden separately.
        if (QLayoutItem* marker = rowLayout->itemAt(0); marker && marker->widget())
            marker->widget()->hide();
        delete rowLayout;
        rowLayout = nullptr;
    }
    qDeleteAll(sessions);
    sessions.clear();
    delete m_loginInfo;
}

void Workspace::setLoginInfo(LoginInfo* info)
{
    // Setting the held pointer again would otherwise delete it and keep it dangling.
    if (info == m_loginInfo)
        return;
    delete m_loginInfo;
    m_loginInfo = info;
}

Session::~Session()
{
    // May be null; the pages and handlers are not deleted here.
    delete robot;
}

void registerRecordMetaTypes()
{
    qRegisterMetaType<Workspace*>("Workspace*");
    qRegisterMetaType<Session*>("Session*");
    qRegisterMetaType<RobotInfo*>("RobotInfo*");
    qRegisterMetaType<QList<RobotInfo*>>("QList<RobotInfo*>");
}
