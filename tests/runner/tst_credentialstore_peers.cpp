// The credentials file as the other programs that share it read it: after
// the tray's edits every value they wrote reads back with its type, and what
// the tray writes of its own reads as strings.
#include "testenv.h"

#include "app/paths.h"
#include "runner/credentialstore.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <functional>

using testenv::readFile;
using testenv::writeFile;

class TestCredentialPeers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void editsKeepEveryValueForEveryReader_data();
    void editsKeepEveryValueForEveryReader();
    void trayWrittenValuesReadAsStrings();
};

void TestCredentialPeers::init()
{
    QDir(halvik::paths::dataDir()).removeRecursively();
    QVERIFY(QDir().mkpath(halvik::paths::dataDir()));
}

// The other programs that share the file (tests/runner/yaml_peers.py) write it
// in their own styles; after each of the tray's edits every one of them must
// read what it read before, but for the edit, with every value of the same
// type: a quoted "0123" still a string, a plain 0123 still a number.
void TestCredentialPeers::editsKeepEveryValueForEveryReader_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("style");
    const QList<QPair<QString, QStringList>> peers{
        {QStringLiteral("pyyaml"), {"block", "flow", "double", "single"}},
        {QStringLiteral("ruamel"), {"block", "flow", "double"}},
        {QStringLiteral("jsyaml"), {"block", "flow", "double", "single"}},
    };
    for (const auto& [writer, styles] : peers) {
        for (const QString& style : styles)
            QTest::addRow("%s %s", qPrintable(writer), qPrintable(style)) << writer << style;
    }
}

void TestCredentialPeers::editsKeepEveryValueForEveryReader()
{
    QFETCH(QString, writer);
    QFETCH(QString, style);
    const QString script = testenv::sourceDir() + QStringLiteral("/tests/runner/yaml_peers.py");
    const QString before = testenv::home() + QStringLiteral("/before.yaml");
    const auto peers = [&](const QStringList& arguments) {
        QProcess peer;
        peer.setProcessChannelMode(QProcess::MergedChannels);
        peer.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + arguments);
        if (!peer.waitForFinished(60000))
            return qMakePair(-1, QStringLiteral("did not end"));
        return qMakePair(peer.exitStatus() == QProcess::NormalExit ? peer.exitCode() : -1,
                         QString::fromUtf8(peer.readAll()));
    };
    const auto written = peers({QStringLiteral("write"), writer, style, before});
    if (written.first == 3)
        QSKIP(qPrintable(written.second.trimmed()));
    QVERIFY2(written.first == 0, qPrintable(written.second));

    const struct
    {
        const char* edit;
        std::function<bool()> make;
    } edits[] = {
        {"forget:acme.halvik.app:007",
         [] {
             return CredentialStore::forgetRobot(QStringLiteral("acme.halvik.app"), QStringLiteral("007"));
         }},
        {"remove:globex.halvik.app",
         [] {
             return CredentialStore::removeWorkspace(QStringLiteral("globex.halvik.app"));
         }},
    };
    for (const auto& edit : edits) {
        QFile::remove(halvik::paths::credentialsYaml());
        writeFile(halvik::paths::credentialsYaml(), readFile(before));
        QVERIFY2(edit.make(), edit.edit);
        const auto read = peers({QStringLiteral("check"), before, halvik::paths::credentialsYaml(),
                                 QString::fromLatin1(edit.edit)});
        QVERIFY2(read.first == 0,
                 qPrintable(QStringLiteral("after %1:\n%2\n--- the file:\n%3")
                                .arg(QString::fromLatin1(edit.edit), read.second,
                                     QString::fromUtf8(readFile(halvik::paths::credentialsYaml())))));
    }
}

// What the tray writes of its own (a robot list, a migrated legacy entry)
// reads as strings in every reader, whatever the text looks like.
void TestCredentialPeers::trayWrittenValuesReadAsStrings()
{
    writeFile(halvik::paths::credentialsJson(),
              R"({"workspace":"0123","identity":"True","password":"12345678","robot":"007",)"
              R"("vaults":{"<<":"=","n":5,"on":true,"t":"12:30:00"}})");
    const QStringList robots{"007", "0x1F", "1e3", "no", "~", "2024-01-01", "<<", "="};
    QVERIFY(CredentialStore::setRobots(QStringLiteral("0123"), robots));
    const QByteArray file = readFile(halvik::paths::credentialsYaml());
    const QString script = QStringLiteral(R"(
import sys, yaml
from ruamel.yaml import YAML
for name, data in (("PyYAML", yaml.safe_load(open(sys.argv[1]))),
                   ("ruamel.yaml", YAML(typ="safe", pure=True).load(open(sys.argv[1])))):
    (address, entry), = data["credentials"].items()
    values = [address, entry["identity"], entry["password"], entry["connected_at"]]
    values += entry["robots"] + list(entry["vaults"]) + list(entry["vaults"].values())
    wrong = [repr(v) for v in values if not isinstance(v, str)]
    if wrong:
        print(name, "reads", ", ".join(wrong))
)");
    QProcess peer;
    peer.setProcessChannelMode(QProcess::MergedChannels);
    peer.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), script, halvik::paths::credentialsYaml()});
    QVERIFY(peer.waitForFinished(30000));
    const QString said = QString::fromUtf8(peer.readAll());
    if (said.contains(QLatin1String("No module named")))
        QSKIP(qPrintable(said));
    QVERIFY2(peer.exitCode() == 0 && said.isEmpty(), qPrintable(said + QString::fromUtf8(file)));
    const QList<CredentialEntry> entries = CredentialStore::readWorkspaces();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).robots, robots);
    // A JSON number among the vault values becomes the string it reads as.
    QVERIFY2(file.contains("\"n\": \"5\""), file.constData());
}

HALVIK_TEST_GUILESS_MAIN(TestCredentialPeers)
#include "tst_credentialstore_peers.moc"
