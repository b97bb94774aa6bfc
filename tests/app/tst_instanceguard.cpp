/*
 * Checks how InstanceGuard derives its lock and memory keys and how guards sharing a key exclude
 * each other. The derivation tests compare against fixed results. The holding tests create guards
 * over one random key, claim with one and look through another, all within one process. Those
 * guards are locals, so the claims of one test end before the next starts; a guard that outlived
 * its test would make later claims on the shared key fail.
 */
#include "app/instanceguard.h"
#include "testenv.h"

#include <QUuid>

class TestInstanceGuard : public QObject
{
    Q_OBJECT

    // A key of its own, so that a running tray program or another test run
    // on this machine cannot interfere.
    const QString key = QUuid::createUuid().toString(QUuid::Id128);

private Q_SLOTS:
    // The expected results are literals, so a change in how key and salt are combined shows up
    // here even if the guard stays consistent with itself. The row with an accented letter pins
    // the byte encoding of the key.
    void deriveKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("salt");
        QTest::addColumn<QString>("derived");
        QTest::newRow("lock key") << InstanceGuard::applicationKey << "_lckPartRef"
                                  << "309d53fb08c91da0f377e59bc6dcc4b15ff5e96b";
        QTest::newRow("memory key") << InstanceGuard::applicationKey << "_blobSpaceTag"
                                    << "88a10e40e7fa225604d92a27a9bcbf8687c0e75b";
        QTest::newRow("empty") << ""
                               << ""
                               << "da39a3ee5e6b4b0d3255bfef95601890afd80709";
        QTest::newRow("utf-8") << QString::fromUtf8("clé") << "_lckPartRef"
                               << "540583e5015006da01d93405e213dae631bf82f2";
    }

    void deriveKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, salt);
        // QTEST looks up the "derived" column of the current row itself, hence no QFETCH for it.
        QTEST(InstanceGuard::deriveKey(key, salt), "derived");
    }

    void guardKeys()
    {
        QCOMPARE(QString::fromLatin1(InstanceGuard::applicationKey),
                 QStringLiteral("Tq8HnW3zRkP5vYc2LmD7xB4sGf9JwN6a"));
        InstanceGuard guard(key);
        QCOMPARE(guard.lockKey(), InstanceGuard::deriveKey(key, "_lckPartRef"));
        QCOMPARE(guard.memoryKey(), InstanceGuard::deriveKey(key, "_blobSpaceTag"));
    }

    void onlyOneHolder()
    {
        InstanceGuard first(key);
        InstanceGuard second(key);
        QVERIFY(!first.otherInstanceRunning());
        QVERIFY(first.claim());
        QVERIFY(!first.otherInstanceRunning()); // its own hold does not count

        QVERIFY(second.otherInstanceRunning());
        QVERIFY(!second.claim());
        // Looking and failing must not disturb the holder.
        QVERIFY(!first.otherInstanceRunning());
        QVERIFY(second.otherInstanceRunning());

        first.release();
        QVERIFY(!second.otherInstanceRunning());
        QVERIFY(second.claim());
        QVERIFY(first.otherInstanceRunning());
        QVERIFY(!first.claim());
    }

    void destructorReleases()
    {
        {
            // The inner scope destroys the holder without a release() call, so only its destructor
            // can free the key before next looks.
            InstanceGuard holder(key);
            QVERIFY(holder.claim());
        }
        InstanceGuard next(key);
        QVERIFY(!next.otherInstanceRunning());
        QVERIFY(next.claim());
    }

    void otherKeysDoNotCollide()
    {
        InstanceGuard mine(key);
        InstanceGuard other(key + QStringLiteral("-other"));
        QVERIFY(mine.claim());
        QVERIFY(other.claim());
    }
};

HALVIK_TEST_MAIN(TestInstanceGuard)
#include "tst_instanceguard.moc"
