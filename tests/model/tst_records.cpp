/*
 * Checks the defaults, ownership and meta-type registration of the record types without any
 * window. Most tests use records on the stack, while the ownership test builds a full workspace on
 * the heap and deletes it, leaving the memory checker to judge the result.
 */
#include "model/records.h"
#include "testenv.h"

#include <QRegularExpression>

class TestRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newWorkspaceDefaults()
    {
        Workspace ws;
        QCOMPARE(ws.name, QStringLiteral("Workspace"));
        QVERIFY(ws.currentRobotId.isEmpty());
        QVERIFY(!ws.headerIndex.isValid());
        QCOMPARE(ws.headerIndex.row(), -1);
        QVERIFY(!ws.agentStarted);
        QCOMPARE(ws.loginInfo(), nullptr);
        static const QRegularExpression braced(
            QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"));
        QVERIFY2(braced.match(ws.uuid()).hasMatch(), qPrintable(ws.uuid()));

        // A constant id would pass the pattern above, so a second workspace has to differ.
        Workspace other;
        QVERIFY(other.uuid() != ws.uuid());
    }

    void sessionDefaults()
    {
        Workspace ws;
        // Declared after ws, so it is destroyed first. It is not put into ws.sessions, because the
        // workspace deletes the sessions it holds and this one is on the stack.
        Session s(&ws);
        QCOMPARE(s.workspace, &ws);
        QVERIFY(s.sendCrashDump);
        QVERIFY(!s.doNotAttach);
        QVERIFY(!s.connected);
        QVERIFY(!s.itemIndex.isValid());
        QCOMPARE(s.runner, nullptr);
    }

    // The workspace owns its sessions and its login info (its row is the
    // window's: tst_connect_workspacerow).
    void destructionReleasesOwnedRecords()
    {
        auto* ws = new Workspace;
        for (const char* id : {"", "r1", "r2"}) {
            auto* s = new Session(ws);
            s->robot = new RobotInfo(QString::fromLatin1(id), QStringLiteral("name"));
            ws->sessions.insert(s->robot->id, s);
        }
        ws->setLoginInfo(new LoginInfo(QStringLiteral("a.b"), QStringLiteral("u@x.y"), QStringLiteral("pw")));
        // The second call replaces the first login info, which the workspace must free at that
        // point.
        ws->setLoginInfo(
            new LoginInfo(QStringLiteral("c.d"), QStringLiteral("v@x.y"), QStringLiteral("pw2")));
        QCOMPARE(ws->loginInfo()->workspace, QStringLiteral("c.d"));
        delete ws; // ASan reports any leak or double free here
    }

    void pointerTypesTravelThroughQVariant()
    {
        // Must come first: fromName() finds a type by its registered name.
        registerRecordMetaTypes();
        QVERIFY(QMetaType::fromName("Session*").isValid());
        QVERIFY(QMetaType::fromName("QList<RobotInfo*>").isValid());
        Workspace ws;
        Session s(&ws);
        // The variant carries just the pointer, so s keeps its owner.
        QCOMPARE(QVariant::fromValue(&s).value<Session*>(), &s);
    }
};

HALVIK_TEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
