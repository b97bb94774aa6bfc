#include "model/records.h"

#include <QUuid>

Workspace::Workspace() : m_uuid(QUuid::createUuid().toString()) {}

Workspace::~Workspace()
{
    // The row's widgets are the window's: it releases them (releaseWorkspaceRow)
    // before the record goes.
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
