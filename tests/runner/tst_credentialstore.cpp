// The credentials file shared with the runner: loading, legacy migration, the
// tray's edits, and what a rewrite keeps.
#include "testenv.h"

#include "app/paths.h"
#include "runner/credentialstore.h"

#include "runner/credentialwriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <csignal>
#include <future>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testenv::readFile;
using testenv::writeFile;

namespace {

// Something that is no scalar becomes a marker text instead of an exception, so a failed
// comparison shows what was found.
QString text(const YAML::Node& node)
{
    QString value;
    return YAML::convert<QString>::decode(node, value) ? value : QStringLiteral("<not a scalar>");
}

// Has members the tray knows nothing of at each level: beside "credentials", inside an entry and
// inside its vaults. Tests compare the file with this text byte for byte to show that it was not
// written at all.
const QByteArray twoWorkspaces = R"(top_level: kept
credentials:
  acme.halvik.app:
    identity: demo@acme.example
    password: cm9ib3RzLWF0LXdvcms=
    connected_at: 2024-06-14T09:00:00.000Z
    robots:
      - rb-1001
      - rb-1002
    vaults:
      api_key: xyz
      nested: {deep: [1, 2]}
    runner_only: {a: b}
  globex.halvik.app:
    identity: ops@globex.example
    password: Z2xvYmV4LTIwMjQ=
    robots: [gx-01]
)";

// Whether two trees hold the same members and scalars, whatever their style.
bool sameTree(const YAML::Node& a, const YAML::Node& b)
{
    // With equal sizes the loop below needs to watch the end of one tree only.
    if (a.Type() != b.Type() || a.size() != b.size())
        return false;
    if (a.IsScalar())
        return a.Scalar() == b.Scalar();
    auto x = a.begin();
    auto y = b.begin();
    for (; x != a.end(); ++x, ++y) {
        // An iterator over a mapping gives a key and a value, one over a sequence gives the item
        // itself. Members are compared in pairs by position, so a changed order counts as a
        // difference too.
        if (a.IsMap() ? !(sameTree(x->first, y->first) && sameTree(x->second, y->second)) : !sameTree(*x, *y))
            return false;
    }
    return true;
}

} // namespace

// CredentialStore is used through static functions that find their file by halvik::paths, so the
// tests speak to it through the files on disk: they write one, call the store, and read back what
// is there.
class TestCredentialStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void legacyMigration_data();
    void legacyMigration();
    void legacyReadUntilFirstEdit();
    void readWorkspaces_data();
    void readWorkspaces();
    void editsKeepUnknownMembers();
    void removingTheOnlyWorkspaceLeavesEmptyMapping();
    void setRobotsNeverAddsAnEntry();
    void invalidFileIsNeverOverwritten_data();
    void invalidFileIsNeverOverwritten();
    void scalarsSurviveRewrite();
    void documentThatCannotBeWrittenBackIsLeftAlone();
    void aliasesAndCycles();
    void permissions();
    void failedWriteLeavesOldFileWhole();
    void editsBesideAnotherWriter_data();
    void editsBesideAnotherWriter();
    void failedSaveIsReportedAndTriedAgainWithTheNextChange();
    void fileThatIsNotRegularIsNeitherWaitedForNorWritten_data();
    void fileThatIsNotRegularIsNeitherWaitedForNorWritten();
    void linkedFileIsEditedWhereItLies_data();
    void linkedFileIsEditedWhereItLies();
    void entriesThatCannotReachTheRunnerWholeAreRefused_data();
    void entriesThatCannotReachTheRunnerWholeAreRefused();
    void mergeKeys();
    void deepMembers_data();
    void deepMembers();
};

void TestCredentialStore::init()
{
    // Waits short enough that a file that never keeps still, or never parses,
    // costs a fraction of a second, long enough for the writer beside the tray
    // in editsBesideAnotherWriter to leave gaps between its writes.
    CredentialStore::Timings timings;
    timings.settleMs = 10;
    timings.settleTimeoutMs = 150;
    timings.lockTimeoutMs = 1000;
    // Applies to the store as a whole, not to an object, so it is set before any call of the test
    // reaches the store.
    CredentialStore::setTimings(timings);
    // Whatever an earlier row left, a file, a link or a temporary file, would change what the next
    // one loads. The tests that list this folder also count on it being empty at the start.
    QDir(halvik::paths::dataDir()).removeRecursively();
    QVERIFY(QDir().mkpath(halvik::paths::dataDir()));
}

void TestCredentialStore::legacyMigration_data()
{
    QTest::addColumn<QByteArray>("yaml"); // null: no YAML file
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("robots");
    QTest::addColumn<QStringList>("vaults"); // "key=value", in file order

    // The vaults stand as zeta, alpha here while the rows expect alpha, zeta: the migrated entry
    // has them sorted by key, not in the order of the JSON text.
    const QByteArray full =
        R"({"workspace":"acme.halvik.app","identity":"a@b.c","password":"cHc=","robot":"rb-1",
                               "vaults":{"zeta":"2","alpha":"1"},"other":true})";
    QTest::newRow("no YAML file") << QByteArray() << full << "acme.halvik.app"
                                  << "a@b.c"
                                  << "cHc=" << QStringList{"rb-1"} << QStringList{"alpha=1", "zeta=2"};
    // Empty but not null, so a file of zero bytes is written. It holds no document, and the legacy
    // file is still used.
    QTest::newRow("empty YAML file") << QByteArray("") << full << "acme.halvik.app"
                                     << "a@b.c"
                                     << "cHc=" << QStringList{"rb-1"} << QStringList{"alpha=1", "zeta=2"};
    QTest::newRow("YAML file holding a scalar")
        << QByteArray("just text\n") << full << "acme.halvik.app"
        << "a@b.c"
        << "cHc=" << QStringList{"rb-1"} << QStringList{"alpha=1", "zeta=2"};
    // A legacy file without a robot gives a list of one empty name, not an empty list.
    QTest::newRow("no robot, no vaults")
        << QByteArray() << QByteArray(R"({"workspace":"w","identity":"i","password":"p"})") << "w"
        << "i"
        << "p" << QStringList{""} << QStringList();
    QTest::newRow("members of the wrong type read empty")
        << QByteArray()
        << QByteArray(R"({"workspace":1,"identity":null,"password":[],"robot":{},"vaults":"x"})") << ""
        << ""
        << "" << QStringList{""} << QStringList();
    // Text that is not JSON gives the same result as an object whose members are all of the wrong
    // type: one entry under an empty address, with empty members.
    QTest::newRow("legacy file not JSON") << QByteArray() << QByteArray("{oops") << ""
                                          << ""
                                          << "" << QStringList{""} << QStringList();
}

void TestCredentialStore::legacyMigration()
{
    QFETCH(QByteArray, yaml);
    QFETCH(QByteArray, json);
    QFETCH(QString, address);
    QFETCH(QString, identity);
    QFETCH(QString, password);
    QFETCH(QStringList, robots);
    QFETCH(QStringList, vaults);

    if (!yaml.isNull())
        writeFile(halvik::paths::credentialsYaml(), yaml);
    writeFile(halvik::paths::credentialsJson(), json);

    const YAML::Node document = CredentialStore::load();
    // Const on purpose: operator[] on a const node only looks a key up, while on one that is not
    // const it prepares a new member for it.
    const YAML::Node credentials = document["credentials"];
    QVERIFY(credentials.IsMap());
    QCOMPARE(credentials.size(), std::size_t(1));
    const YAML::Node entry = credentials[address.toStdString()];
    QVERIFY(entry.IsMap());
    QCOMPARE(text(entry["identity"]), identity);
    QCOMPARE(text(entry["password"]), password);
    QStringList robotList;
    QVERIFY(YAML::convert<QStringList>::decode(entry["robots"], robotList));
    QCOMPARE(robotList, robots);
    // The time is taken while the test runs, so just its form can be checked: UTC with
    // milliseconds, such as 2024-06-14T09:00:00.000Z.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                .match(text(entry["connected_at"]))
                .hasMatch());
    QStringList vaultList;
    QVERIFY(entry["vaults"].IsMap());
    for (const auto& member : entry["vaults"])
        vaultList << text(member.first) + QLatin1Char('=') + text(member.second);
    QCOMPARE(vaultList, vaults);

    // Loading never writes.
    QCOMPARE(readFile(halvik::paths::credentialsJson()), json);
    // The YAML file is there afterwards exactly when this row wrote one, so the migration so far
    // exists in memory alone.
    QCOMPARE(QFile::exists(halvik::paths::credentialsYaml()), !yaml.isNull());
}

void TestCredentialStore::legacyReadUntilFirstEdit()
{
    QVERIFY(CredentialStore::load().IsNull()); // no file at all: empty document
    // An empty document is refused, so a folder without credentials does not gain a file that
    // holds nothing.
    QVERIFY(!CredentialStore::save(CredentialStore::load()));
    QVERIFY(!QFile::exists(halvik::paths::credentialsYaml()));

    writeFile(halvik::paths::credentialsJson(),
              R"({"workspace":"acme.halvik.app","identity":"a@b.c","password":"cHc=","robot":"rb-1"})");
    QCOMPARE(CredentialStore::readWorkspaces().size(), 1);
    // The first edit works on the migrated document and writes it out as YAML, with the entry
    // taken from the JSON file and the robot list emptied.
    QVERIFY(CredentialStore::setRobots(QStringLiteral("acme.halvik.app"), {}));
    QVERIFY(QFile::exists(halvik::paths::credentialsYaml()));

    // From now on the YAML file is what counts.
    writeFile(halvik::paths::credentialsJson(), R"({"workspace":"other","identity":"x","password":"eA=="})");
    // The JSON file names a different workspace now. Getting the old entry, and it alone, shows
    // that the two files are not mixed.
    const QList<CredentialEntry> entries = CredentialStore::readWorkspaces();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).workspace, QStringLiteral("acme.halvik.app"));
    QCOMPARE(entries.at(0).password, QStringLiteral("pw"));
    QCOMPARE(entries.at(0).robots, QStringList());
}

void TestCredentialStore::readWorkspaces_data()
{
    QTest::addColumn<QByteArray>("yaml");
    QTest::addColumn<QStringList>("expected"); // "address|identity|password|robot,robot"

    QTest::newRow("two entries in file order")
        << twoWorkspaces
        << QStringList{"acme.halvik.app|demo@acme.example|robots-at-work|rb-1001,rb-1002",
                       "globex.halvik.app|ops@globex.example|globex-2024|gx-01"};
    // Only g has all it needs. a and b lack a member, c and d have a sequence or mapping in place
    // of a text, e has a null identity, f is no mapping, and the entry before g has a sequence as
    // its key.
    QTest::newRow("entries without identity or password, or with non-scalar ones, are skipped")
        << QByteArray("credentials:\n"
                      "  a: {identity: i}\n"
                      "  b: {password: cA==}\n"
                      "  c: {identity: [x], password: cA==}\n"
                      "  d: {identity: i, password: {x: y}}\n"
                      "  e: {identity: ~, password: cA==}\n"
                      "  f: just text\n"
                      "  ? [complex, key]\n"
                      "  : {identity: i, password: cA==}\n"
                      "  g: {identity: i, password: cA==}\n")
        << QStringList{"g|i|p|"};
    // The robot list is taken whole or not at all: in b the nested item costs rb-1 its place too.
    // The entry itself is still listed.
    QTest::newRow("malformed robots read as an empty list")
        << QByteArray("credentials:\n"
                      "  a: {identity: i, password: cA==, robots: rb-1}\n"
                      "  b: {identity: i, password: cA==, robots: [rb-1, [rb-2]]}\n"
                      "  c: {identity: i, password: cA==, robots: {x: y}}\n")
        << QStringList{"a|i|p|", "b|i|p|", "c|i|p|"};
    // The umlauts and the euro sign take several bytes each in UTF-8, so decoding the bytes as
    // Latin-1 would give a different text.
    QTest::newRow("password is Base64 of UTF-8")
        << QByteArray("credentials:\n  a: {identity: i, password: 'UMSdv4D4e8SmcTCndfv='}\n")
        << QStringList{QString::fromUtf8("a|i|Pässwört €|")};
    QTest::newRow("credentials not a mapping") << QByteArray("credentials: [a, b]\n") << QStringList();
    QTest::newRow("root a sequence") << QByteArray("- credentials\n") << QStringList();
}

void TestCredentialStore::readWorkspaces()
{
    QFETCH(QByteArray, yaml);
    QFETCH(QStringList, expected);

    writeFile(halvik::paths::credentialsYaml(), yaml);
    QStringList actual;
    // Joined to one text per entry, so a failure shows the whole entry. One without robots ends in
    // a bare "|", as in "g|i|p|".
    for (const CredentialEntry& entry : CredentialStore::readWorkspaces())
        actual << QStringList{entry.workspace, entry.identity, entry.password,
                              entry.robots.join(QLatin1Char(','))}
                      .join(QLatin1Char('|'));
    QCOMPARE(actual, expected);
}

void TestCredentialStore::editsKeepUnknownMembers()
{
    writeFile(halvik::paths::credentialsYaml(), twoWorkspaces);
    // Two edits in a row, each going through the file, so the second one also has to read and keep
    // what the first one wrote.
    QVERIFY(CredentialStore::setRobots(QStringLiteral("acme.halvik.app"), {QStringLiteral("rb-1002")}));
    QVERIFY(CredentialStore::removeWorkspace(QStringLiteral("globex.halvik.app")));

    // Parsed again instead of compared as text, because a rewrite keeps the members but may choose
    // another YAML style.
    const YAML::Node document = YAML::Load(readFile(halvik::paths::credentialsYaml()).toStdString());
    QCOMPARE(text(document["top_level"]), QStringLiteral("kept"));
    const YAML::Node entry = document["credentials"]["acme.halvik.app"];
    QCOMPARE(text(entry["identity"]), QStringLiteral("demo@acme.example"));
    QCOMPARE(text(entry["connected_at"]), QStringLiteral("2024-06-14T09:00:00.000Z"));
    QCOMPARE(text(entry["runner_only"]["a"]), QStringLiteral("b"));
    QCOMPARE(text(entry["vaults"]["api_key"]), QStringLiteral("xyz"));
    QCOMPARE(text(entry["vaults"]["nested"]["deep"][1]), QStringLiteral("2"));
    QCOMPARE(entry["robots"].as<QStringList>(), QStringList{QStringLiteral("rb-1002")});
    // A key that is missing gives an undefined node, which counts as false.
    QVERIFY(!document["credentials"]["globex.halvik.app"]);
    QCOMPARE(document["credentials"].size(), std::size_t(1));
}

void TestCredentialStore::removingTheOnlyWorkspaceLeavesEmptyMapping()
{
    writeFile(halvik::paths::credentialsYaml(), "credentials:\n  w: {identity: i, password: cA==}\n");
    QVERIFY(CredentialStore::removeWorkspace(QStringLiteral("w")));
    // The second call finds nothing to remove and says so with false.
    QVERIFY(!CredentialStore::removeWorkspace(QStringLiteral("w")));
    const YAML::Node document = YAML::Load(readFile(halvik::paths::credentialsYaml()).toStdString());
    // With its last member gone, "credentials" must stay a mapping. Written as null or left out,
    // it would no longer be an empty list of workspaces to a reader.
    QVERIFY(document["credentials"].IsMap());
    QCOMPARE(document["credentials"].size(), std::size_t(0));
}

void TestCredentialStore::setRobotsNeverAddsAnEntry()
{
    writeFile(halvik::paths::credentialsYaml(), twoWorkspaces);
    QVERIFY(!CredentialStore::setRobots(QStringLiteral("unknown.halvik.app"), {QStringLiteral("r")}));
    // Byte for byte, so even a rewrite with the same content in another style would be noticed.
    QCOMPARE(readFile(halvik::paths::credentialsYaml()), twoWorkspaces);
}

void TestCredentialStore::invalidFileIsNeverOverwritten_data()
{
    QTest::addColumn<QByteArray>("broken");
    QTest::newRow("unclosed flow") << QByteArray(
        "credentials:\n  acme.halvik.app: {identity: i, password: [unclosed\n");
    QTest::newRow("malformed UTF-8") << QByteArray(
        "credentials:\n  acme.halvik.app: {identity: i\xff, password: cA==}\n");
    // The length is given because the text starts with zero bytes, where a plain C string would
    // end at once. It is 3 zeros, 13 bytes for the first line and 49 for the second, 65 in all.
    QTest::newRow("zero bytes (read as UTF-32 by the library)")
        << QByteArray("\0\0\0credentials:\n  acme.halvik.app: {identity: i, password: cA==}\n", 65);
    QTest::newRow("tab indentation") << QByteArray(
        "credentials:\n\tacme.halvik.app: {identity: i, password: cA==}\n");
}

void TestCredentialStore::invalidFileIsNeverOverwritten()
{
    QFETCH(QByteArray, broken);
    writeFile(halvik::paths::credentialsYaml(), broken);
    // A good legacy file lies beside the broken one. The empty list below shows that it is not
    // used as a way out: broken is not the same as missing.
    writeFile(halvik::paths::credentialsJson(), R"({"workspace":"w","identity":"i","password":"cA=="})");
    // One warning each: the read, and the three writes that are refused.
    const QRegularExpression warning(QStringLiteral("not valid YAML"));
    // Each call covers one message, and Qt Test fails the test when an announced message does not
    // come. So this checks the number of warnings too.
    for (int i = 0; i < 4; ++i)
        QTest::ignoreMessage(QtWarningMsg, warning);

    QVERIFY(CredentialStore::readWorkspaces().isEmpty());
    QVERIFY(!CredentialStore::removeWorkspace(QStringLiteral("acme.halvik.app")));
    QVERIFY(!CredentialStore::setRobots(QStringLiteral("acme.halvik.app"), {}));
    // Even a document made elsewhere is not written over it.
    YAML::Node document;
    // Valid in itself, so the refusal can only come from the broken file that is already on disk.
    document["credentials"]["x"]["identity"] = "i";
    QVERIFY(!CredentialStore::save(document));
    QCOMPARE(readFile(halvik::paths::credentialsYaml()), broken);
}

void TestCredentialStore::scalarsSurviveRewrite()
{
    // Texts that YAML would read as something else unless written with care.
    const QStringList robots{"~",     "null",        "",          "true",     "- x", "a: b",
                             "#x",    " lead",       "trail ",    "0x1F",     "1e3", "'q'",
                             "\"d\"", "multi\nline", "tab\there", "Zürich €", "{x}"};
    writeFile(halvik::paths::credentialsYaml(), "credentials:\n  w: {identity: i, password: cA==}\n");
    // The list goes out through the writer and back in through the reader. Written bare, "~" and
    // "null" would come back as null, "#x" as a comment, and " lead" without its space.
    QVERIFY(CredentialStore::setRobots(QStringLiteral("w"), robots));
    const QList<CredentialEntry> entries = CredentialStore::readWorkspaces();
    QCOMPARE(entries.size(), 1);
    // Compared as a whole, so the order counts and the empty name has to come back as an item of
    // its own.
    QCOMPARE(entries.at(0).robots, robots);
}

void TestCredentialStore::documentThatCannotBeWrittenBackIsLeftAlone()
{
    // Valid YAML that the library reads but writes back in a form it cannot
    // read again (a tagged key inside a flow mapping).
    const QByteArray file = "credentials:\n  b: {identity: i, password: cA==, !robots: {x: y}}\n";
    writeFile(halvik::paths::credentialsYaml(), file);
    QCOMPARE(CredentialStore::readWorkspaces().size(), 1);
    // Both warnings belong to the one edit below: the new text is parsed again before it may
    // replace the file, that fails, and the edit is then refused.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not valid YAML")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("would not read back the same")));
    QVERIFY(!CredentialStore::setRobots(QStringLiteral("b"), {QStringLiteral("r")}));
    QCOMPARE(readFile(halvik::paths::credentialsYaml()), file);
}

void TestCredentialStore::aliasesAndCycles()
{
    // Aliases may share a collection many times over or put it inside itself.
    writeFile(halvik::paths::credentialsYaml(), "shared: &s [a, b]\n"
                                                "twice: [*s, *s]\n"
                                                "credentials: &c\n"
                                                "  w: {identity: i, password: cA==}\n"
                                                "  loop: *c\n");
    // "loop" leads back to the mapping it is in, so code that follows each child without marking
    // where it has been would not come to an end. It is not listed as a workspace, having no
    // identity of its own.
    QVERIFY(CredentialStore::setRobots(QStringLiteral("w"), {QStringLiteral("r")}));
    const QList<CredentialEntry> entries = CredentialStore::readWorkspaces();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).robots, QStringList{QStringLiteral("r")});
}

void TestCredentialStore::permissions()
{
    // The nine permission bits, or -1 when the file cannot be looked at, which matches none of the
    // expected modes.
    const auto mode = [] {
        struct stat info
        {
        };
        return ::stat(QFile::encodeName(halvik::paths::credentialsYaml()).constData(), &info) == 0
                   ? int(info.st_mode & 0777)
                   : -1;
    };
    writeFile(halvik::paths::credentialsJson(), R"({"workspace":"w","identity":"i","password":"cA=="})");
    QVERIFY(CredentialStore::setRobots(QStringLiteral("w"), {}));
    // A file the store creates is for its owner alone, since it holds passwords.
    QCOMPARE(mode(), 0600);

    // Differs from the mode of a new file, so the check below shows that a rewrite takes over the
    // mode it finds and does not fall back to 0600.
    QVERIFY(::chmod(QFile::encodeName(halvik::paths::credentialsYaml()).constData(), 0640) == 0);
    QVERIFY(CredentialStore::setRobots(QStringLiteral("w"), {QStringLiteral("r")}));
    QCOMPARE(mode(), 0640);
}

void TestCredentialStore::failedWriteLeavesOldFileWhole()
{
    // A file-size limit makes every write past it fail, for root too: the
    // same as a full disk.
    writeFile(halvik::paths::credentialsYaml(), twoWorkspaces);
    // The names alone make 18,890 characters (10 of 7, 90 of 8, 900 of 9 and 1000 of 10), far past
    // the limit of 4096 set below, so the write fails part of the way through.
    QStringList many;
    for (int i = 0; i < 2000; ++i)
        many << QStringLiteral("robot-%1").arg(i);

    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // Writing past the limit raises SIGXFSZ, whose default action ends the process. When it is
    // ignored, the write just fails with an error.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 4096;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    // Kept in a variable so that the limit and the handler are restored before the first check,
    // which may leave the function.
    const bool written = CredentialStore::setRobots(QStringLiteral("acme.halvik.app"), many);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!written);
    QCOMPARE(readFile(halvik::paths::credentialsYaml()), twoWorkspaces);
    // Hidden files are listed as well, so a half-written temporary file left in the folder would
    // show up here.
    QCOMPARE(QDir(halvik::paths::dataDir()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("credentials.yaml")});
}

void TestCredentialStore::editsBesideAnotherWriter_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("writer renames a new file over it") << QStringLiteral("rename");
    QTest::newRow("writer rewrites it in place") << QStringLiteral("inplace");
}

// Another process keeps adding vault keys to one entry while the tray removes
// entries and changes a robot list: whatever the two do at the same moment,
// no key the other process wrote and no entry the tray kept may be lost.
void TestCredentialStore::editsBesideAnotherWriter()
{
    QFETCH(QString, mode);
    const QString path = halvik::paths::credentialsYaml();
    QByteArray initial = "credentials:\n"
                         "  acme.halvik.app: {identity: a@b.c, password: cHc=, robots: [r0]}\n"
                         "  globex.halvik.app: {identity: g@b.c, password: cHc=, vaults: {}}\n";
    // Entries for the tray to remove during the run, so that its edits keep changing the file
    // beside the robot list.
    constexpr int removable = 40;
    for (int i = 0; i < removable; ++i)
        initial += QByteArray("  gone-") + QByteArray::number(i) + ": {identity: x, password: cHc=}\n";
    writeFile(path, initial);

    QProcess runner;
    runner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The helper runs for the same five seconds as the loop below and adds key-0, key-1 and so on
    // to the globex entry, which the tray's edits here never touch.
    runner.start(QCoreApplication::applicationDirPath() + QStringLiteral("/credentials_writer_helper"),
                 {path, QStringLiteral("globex.halvik.app"), mode, QStringLiteral("5")});
    QVERIFY(runner.waitForStarted());

    int written = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; clock.elapsed() < 5000; ++i) {
        // Even rounds set a robot list, odd ones remove an entry: i = 1 takes gone-0, i = 3 takes
        // gone-1, and i = 81 is back at gone-0, which may be gone by then.
        const bool done =
            i % 2 ? CredentialStore::removeWorkspace(QStringLiteral("gone-%1").arg(i / 2 % removable))
                  : CredentialStore::setRobots(QStringLiteral("acme.halvik.app"),
                                               {QStringLiteral("r%1").arg(i)});
        // An edit may return false, as when its entry was removed before, so a single one is not a
        // failure. Only the sum is checked.
        written += done ? 1 : 0;
    }
    QVERIFY(runner.waitForFinished(20000));
    // The helper ends with 4 when it reads a file that does not parse, so 0 also means that it
    // never met a half-written file of the tray's.
    QCOMPARE(runner.exitCode(), 0);
    const int added = runner.readAllStandardOutput().trimmed().toInt();
    // The helper pauses at most 119 ms per round, which would allow some 42 rounds in five seconds
    // before its own work. The low bounds leave room for a slow machine but still catch a run in
    // which one side was shut out.
    QVERIFY2(added > 10, qPrintable(QStringLiteral("%1 keys").arg(added)));
    QVERIFY2(written > 3, qPrintable(QStringLiteral("%1 edits written").arg(written)));

    const YAML::Node document = YAML::Load(readFile(path).toStdString());
    const YAML::Node credentials = document["credentials"];
    QVERIFY(credentials["acme.halvik.app"]["identity"]);
    const YAML::Node vaults = credentials["globex.halvik.app"]["vaults"];
    QStringList lost;
    // The helper numbers its keys without gaps from 0, so its printed count names each key that
    // has to be there.
    for (int i = 0; i < added; ++i) {
        if (!vaults["key-" + std::to_string(i)])
            lost << QString::number(i);
    }
    QCOMPARE(lost, QStringList());
}

// A save that fails (here past a file-size limit, which fails for root too)
// is reported with its reason, leaves the file whole, and is tried again,
// together with the next change, once that change comes.
void TestCredentialStore::failedSaveIsReportedAndTriedAgainWithTheNextChange()
{
    writeFile(halvik::paths::credentialsYaml(), twoWorkspaces);
    CredentialWriter writer;
    // The signals can arrive after finish() has returned, so the counts that depend on them are
    // first checked with QTRY_COMPARE, which lets events run.
    QSignalSpy failed(&writer, &CredentialWriter::saveFailed);
    QSignalSpy saved(&writer, &CredentialWriter::saved);

    rlimit saved_limit{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved_limit) == 0);
    rlimit small = saved_limit;
    // Less than the file takes even without the robot, so this save cannot succeed.
    small.rlim_cur = 64;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    // No handler here: the writer itself must keep SIGXFSZ from ending the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not written: File too large")));
    writer.forgetRobot(QStringLiteral("acme.halvik.app"), QStringLiteral("rb-1001"));
    // True here although the save failed: it tells that the work is over, not that it went well.
    // failedCount() tells the rest.
    QVERIFY(writer.finish(10000));
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);

    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QDir::toNativeSeparators(halvik::paths::credentialsYaml()));
    QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("File too large"));
    QCOMPARE(writer.failedCount(), 1);
    QCOMPARE(readFile(halvik::paths::credentialsYaml()), twoWorkspaces);

    // This change brings the failed one along. A single "saved" covers both, and the result lacks
    // the globex entry as well as rb-1001.
    writer.removeWorkspace(QStringLiteral("globex.halvik.app"));
    QVERIFY(writer.finish(10000));
    QTRY_COMPARE(saved.size(), 1);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(writer.failedCount(), 0);
    const QList<CredentialEntry> entries = CredentialStore::readWorkspaces();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).robots, QStringList{QStringLiteral("rb-1002")});

    // Before the program ends, a failed change is tried once more by itself.
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not written: File too large")));
    writer.forgetRobot(QStringLiteral("acme.halvik.app"), QStringLiteral("rb-1002"));
    QVERIFY(writer.finish(10000));
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    QCOMPARE(writer.failedCount(), 1);
    // Comes without a new change: the one failed edit, still counted above, is written now that
    // the limit is lifted.
    writer.retryFailed();
    QVERIFY(writer.finish(10000));
    QCOMPARE(writer.failedCount(), 0);
    QCOMPARE(CredentialStore::readWorkspaces().value(0).robots, QStringList());
}

// Where credentials.yaml (or, with no YAML file, credentials.json) is a FIFO,
// a folder or a link to one of them, the read neither waits nor reads for
// ever, finds no workspaces, and no edit replaces the thing.
void TestCredentialStore::fileThatIsNotRegularIsNeitherWaitedForNorWritten_data()
{
    QTest::addColumn<QString>("kind"); // "fifo", "folder"
    QTest::addColumn<bool>("linked");  // credentials.yaml is a link to it
    QTest::addColumn<bool>("legacy");  // it takes credentials.json's place
    QTest::newRow("FIFO") << "fifo" << false << false;
    QTest::newRow("link to a FIFO") << "fifo" << true << false;
    QTest::newRow("folder") << "folder" << false << false;
    QTest::newRow("legacy file a FIFO") << "fifo" << false << true;
}

void TestCredentialStore::fileThatIsNotRegularIsNeitherWaitedForNorWritten()
{
    QFETCH(QString, kind);
    QFETCH(bool, linked);
    QFETCH(bool, legacy);
    const QString name = legacy ? halvik::paths::credentialsJson() : halvik::paths::credentialsYaml();
    // With a link, the FIFO or folder lies outside the data folder and "name" becomes the link to
    // it. Otherwise both are the same path.
    const QString thing = linked ? testenv::home() + QStringLiteral("/elsewhere") : name;
    // init() clears the data folder, and "elsewhere" is not made in there, so what an earlier row
    // left must go first or mkfifo would fail.
    QFile::remove(thing);
    if (kind == QLatin1String("fifo"))
        QVERIFY(::mkfifo(QFile::encodeName(thing).constData(), 0600) == 0);
    else
        QVERIFY(QDir().mkpath(thing));
    if (linked)
        QVERIFY(QFile::link(thing, name));
    // Runs even when a check returns early. Depending on the row there is a link, a FIFO or a
    // folder to remove, and the calls that do not fit simply fail.
    const auto cleanup = qScopeGuard([&] {
        QFile::remove(name);
        QFile::remove(thing);
        QDir(thing).removeRecursively();
    });

    // Run where a wait cannot hang the test: should the read wait for a
    // writer, the test becomes that writer, so that it ends, and fails.
    const auto readsWithoutWaiting = [&](auto work) {
        // The future waits for its thread when it is destroyed, so a read that hangs has to be
        // released before this function can return.
        auto done = std::async(std::launch::async, work);
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
            return done.get();
        // Opening a FIFO for writing without blocking succeeds only when a reader has it open.
        // Opening it lets that reader go on, and closing it again gives the reader its end of
        // file.
        const int writer = ::open(QFile::encodeName(thing).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        done.wait();
        return false;
    };
    // Announced only where it is expected, because an announced message that does not come fails
    // the test.
    if (!legacy)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a regular file")));
    QVERIFY(readsWithoutWaiting([] { return CredentialStore::readWorkspaces().isEmpty(); }));
    QVERIFY(readsWithoutWaiting([] { return CredentialStore::glance().isEmpty(); }));
    if (!legacy) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a regular file")));
        YAML::Node document;
        document["credentials"]["x"]["identity"] = "i";
        QVERIFY(readsWithoutWaiting([&document] { return !CredentialStore::save(document); }));
    }
    // The link must still be a link and its target still no regular file: a save that renamed a
    // new file into place would have changed one of the two.
    QCOMPARE(QFileInfo(name).isSymLink(), linked);
    QVERIFY(!QFileInfo(thing).isFile());
    QVERIFY(!QFileInfo(thing).isSymLink());
}

// An edit of a credentials.yaml that is a link (relative or absolute, or a
// chain of both) changes the file the link leads to, in that file's folder,
// and leaves the link a link.
void TestCredentialStore::linkedFileIsEditedWhereItLies_data()
{
    QTest::addColumn<QStringList>("links"); // each link's target, the file's name first
    QTest::newRow("relative") << QStringList{"../../../shared/creds.yaml"};
    // Three steps up from the data folder have to end in the home folder, so this row depends on
    // how deep halvik::paths puts that folder.
    QTest::newRow("absolute") << QStringList{"@/shared/creds.yaml"};
    // The first target belongs to the link nearest the real file, the last one to
    // credentials.yaml, so the chain is built from its far end.
    QTest::newRow("relative link to an absolute link")
        << QStringList{"@/shared/creds.yaml", "../../../chain/hop.yaml"};
}

void TestCredentialStore::linkedFileIsEditedWhereItLies()
{
    QFETCH(QStringList, links);
    // "@" stands for the home folder; relative targets are from the link's folder.
    const QString home = testenv::home();
    const QString target = home + QStringLiteral("/shared/creds.yaml");
    QDir(home + QStringLiteral("/shared")).removeRecursively();
    QDir(home + QStringLiteral("/chain")).removeRecursively();
    writeFile(target, twoWorkspaces);
    QVERIFY(QDir().mkpath(home + QStringLiteral("/chain")));
    // With two links: credentials.yaml -> hop.yaml -> creds.yaml.
    const QString linkPath = halvik::paths::credentialsYaml();
    const QString hop = home + QStringLiteral("/chain/hop.yaml");
    // "@/shared/creds.yaml" becomes the full path in the home folder. A relative target has no "@"
    // and passes unchanged.
    QString to = links.first();
    to.replace(QLatin1Char('@'), home);
    if (links.size() == 1) {
        QVERIFY(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(linkPath).constData()) == 0);
    } else {
        QVERIFY(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(hop).constData()) == 0);
        QString first = links.at(1);
        first.replace(QLatin1Char('@'), home);
        QVERIFY(::symlink(QFile::encodeName(first).constData(), QFile::encodeName(linkPath).constData()) ==
                0);
    }
    // Takes away the link, not the file it leads to. The folders outside the data folder are
    // cleared at the start of the next row.
    const auto cleanup = qScopeGuard([&] { QFile::remove(linkPath); });
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);

    QVERIFY(CredentialStore::removeWorkspace(QStringLiteral("globex.halvik.app")));
    QVERIFY(CredentialStore::setRobots(QStringLiteral("acme.halvik.app"), {QStringLiteral("rb-9")}));

    // Renaming a new file over credentials.yaml would have put a regular file in the link's place
    // and left the target as it was.
    QVERIFY(QFileInfo(linkPath).isSymLink());
    if (links.size() > 1)
        QVERIFY(QFileInfo(hop).isSymLink());
    // Read from the target's own path and not through the link, so this shows where the edits
    // really went.
    const QList<CredentialEntry> entries =
        CredentialStore::entries(YAML::Load(readFile(target).toStdString()));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).robots, QStringList{QStringLiteral("rb-9")});
    // The file keeps its own permissions.
    struct stat info = {};
    QVERIFY(::stat(QFile::encodeName(target).constData(), &info) == 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0640));
    // No temporary file is left in either folder.
    QCOMPARE(QDir(home + QStringLiteral("/shared")).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("creds.yaml")});
    // The link itself lies in this folder, so only names ending in .tmp are looked for.
    QCOMPARE(QDir(halvik::paths::dataDir()).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden),
             QStringList());
}

// Values reach the runner as they are stored, or the entry is not used: a
// control character in an address or identity would be cut from a command
// line or act on a terminal; a line break or zero byte in a password would
// end the answer early. Long values are used whole.
void TestCredentialStore::entriesThatCannotReachTheRunnerWholeAreRefused_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("used");
    const QByteArray longText(200, 'a');
    // In Base64 the 154 bytes of the password become 208 characters, so its stored form is long as
    // well.
    QTest::newRow("long values are used whole")
        << longText + ".halvik.app" << longText + "@x.example" << QByteArray(154, 'p') << true;
    // The doubled backslash leaves the two characters \0 for YAML, which makes the zero byte out
    // of them when it reads the double-quoted text. The other escapes work the same way.
    QTest::newRow("zero byte in the address")
        << QByteArray("nul\\0.halvik.app") << QByteArray("i@x.example") << QByteArray("secret77") << false;
    QTest::newRow("escape in the identity")
        << QByteArray("acme.halvik.app") << QByteArray("i\\e[2J@x.example") << QByteArray("secret77")
        << false;
    QTest::newRow("C1 control in the address")
        << QByteArray("acme\\x85.halvik.app") << QByteArray("i@x.example") << QByteArray("secret77") << false;
    QTest::newRow("line feed in the password")
        << QByteArray("acme.halvik.app") << QByteArray("i@x.example") << QByteArray("sec\\nret77") << false;
    QTest::newRow("tab in the identity")
        << QByteArray("acme.halvik.app") << QByteArray("i\\t@x.example") << QByteArray("secret77") << false;
}

void TestCredentialStore::entriesThatCannotReachTheRunnerWholeAreRefused()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, identity);
    QFETCH(QByteArray, password);
    QFETCH(bool, used);
    // Double-quoted YAML scalars, so that the escapes above become the
    // characters; the password is stored in Base64 as the runner stores it.
    const QByteArray passwordBytes = YAML::Load("\"" + password.toStdString() + "\"").Scalar().c_str();
    // A second, plain entry follows the one under test, to show that a refusal costs only the
    // entry it concerns and not the whole file.
    writeFile(halvik::paths::credentialsYaml(),
              "credentials:\n  \"" + address + "\":\n    identity: \"" + identity +
                  "\"\n    password: " + QByteArray(passwordBytes).toBase64() +
                  "\n  ok.halvik.app: {identity: o@x.example, password: c2VjcmV0Nzc=}\n");
    if (!used)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("not loaded: .*control character|"
                                                               "not loaded: .*line break")));
    const QList<CredentialEntry> entries = CredentialStore::readWorkspaces();
    QCOMPARE(entries.size(), used ? 2 : 1);
    // Last in file order in either case, so this holds whether the first entry was used or
    // refused.
    QCOMPARE(entries.last().workspace, QStringLiteral("ok.halvik.app"));
    if (used) {
        QCOMPARE(entries.first().workspace, QString::fromUtf8(address));
        QCOMPARE(entries.first().identity, QString::fromUtf8(identity));
        QCOMPARE(entries.first().password, QString::fromUtf8(passwordBytes));
    }
}

// An entry whose members come in through merge keys (one mapping, or a list
// of them) is listed as the other readers list it, and the merge survives the
// edits as it was written.
void TestCredentialStore::mergeKeys()
{
    const QByteArray file = "defaults: &defaults\n"
                            "  identity: shared@acme.example\n"
                            "  password: c2VjcmV0Nzc=\n"
                            "  robots: [rb-1, rb-2]\n"
                            "more: &more {identity: other@x.example}\n"
                            "credentials:\n"
                            "  acme.halvik.app:\n"
                            "    <<: *defaults\n"
                            "  globex.halvik.app:\n"
                            "    <<: [*more, *defaults]\n"
                            "  quoted.halvik.app:\n"
                            "    '<<': *defaults\n"
                            "  gone.halvik.app: {identity: g, password: cA==}\n";
    writeFile(halvik::paths::credentialsYaml(), file);
    QList<CredentialEntry> entries = CredentialStore::readWorkspaces();
    // Four entries are in the file. The quoted '<<' is an ordinary key and merges nothing, so that
    // entry has no identity or password and is not listed.
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(0).workspace, QStringLiteral("acme.halvik.app"));
    QCOMPARE(entries.at(0).identity, QStringLiteral("shared@acme.example"));
    QCOMPARE(entries.at(0).password, QStringLiteral("secret77"));
    QCOMPARE(entries.at(0).robots, (QStringList{"rb-1", "rb-2"}));
    // In a list of merged mappings the earlier one wins: the identity comes from "more". The
    // password is only in "defaults" and comes from there.
    QCOMPARE(entries.at(1).identity, QStringLiteral("other@x.example"));
    QCOMPARE(entries.at(1).password, QStringLiteral("secret77"));

    QVERIFY(CredentialStore::removeWorkspace(QStringLiteral("gone.halvik.app")));
    // The robots of this entry come in through the merge, so there is no list of its own to
    // shorten. It is given one, and a member of its own goes before a merged one.
    QVERIFY(CredentialStore::forgetRobot(QStringLiteral("globex.halvik.app"), QStringLiteral("rb-1")));
    // In the quoted key a quotation mark stands between << and the colon, so the search for the
    // plain form does not count it.
    const QByteArray written = readFile(halvik::paths::credentialsYaml());
    // Two merge keys, plain, and the quoted key that is none.
    QVERIFY2(written.count("<<:") == 2 && written.count("\"<<\":") == 1, written.constData());
    entries = CredentialStore::readWorkspaces();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).robots, (QStringList{"rb-1", "rb-2"}));
    // The merged list stays shared; the entry has a list of its own now.
    QCOMPARE(entries.at(1).robots, QStringList{"rb-2"});
}

// Unknown members nested deep: carried as they are as far as the tray can
// read; past that the file is named as too deep, lists nothing and is never
// written.
void TestCredentialStore::deepMembers_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("flow");
    QTest::addColumn<bool>("readable");
    QTest::newRow("400 mappings") << 400 << false << true;
    QTest::newRow("400 flow sequences") << 400 << true << true;
    QTest::newRow("10000 mappings") << 10000 << false << false;
    QTest::newRow("10000 flow sequences") << 10000 << true << false;
}

void TestCredentialStore::deepMembers()
{
    QFETCH(int, depth);
    QFETCH(bool, flow);
    QFETCH(bool, readable);
    QByteArray deep = "deep:";
    if (flow) {
        // A depth of 3 gives "[[[x]]]".
        deep += " " + QByteArray(depth, '[') + "x" + QByteArray(depth, ']') + "\n";
    } else {
        deep += "\n";
        // Each level is indented by one more space: a depth of 3 gives "k:" after one space, "k:"
        // after two and "x" after three. The text grows with the square of the depth, to about 50
        // million bytes at 10000.
        for (int i = 1; i < depth; ++i)
            deep += QByteArray(i, ' ') + "k:\n";
        deep += QByteArray(depth, ' ') + "x\n";
    }
    const QByteArray file = twoWorkspaces + deep;
    writeFile(halvik::paths::credentialsYaml(), file);
    if (!readable) {
        const QRegularExpression tooDeep(QStringLiteral("credentials.yaml is nested too deeply"));
        QTest::ignoreMessage(QtWarningMsg, tooDeep);
        QVERIFY(CredentialStore::readWorkspaces().isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not written: .*too deeply")));
        QString reason;
        // Called through edit() and not removeWorkspace(), as this form also hands back the
        // outcome and the reason.
        QCOMPARE(
            CredentialStore::edit(CredentialStore::removal(QStringLiteral("globex.halvik.app")), &reason),
            CredentialStore::Outcome::Failed);
        QVERIFY2(reason.contains(QLatin1String("too deeply")), qPrintable(reason));
        QCOMPARE(readFile(halvik::paths::credentialsYaml()), file);
        return;
    }
    QCOMPARE(CredentialStore::readWorkspaces().size(), 2);
    QVERIFY(CredentialStore::removeWorkspace(QStringLiteral("globex.halvik.app")));
    // Reached only by the rows with 400 levels. The others have returned by now, so the test does
    // not itself load or compare a tree 10000 levels deep.
    const YAML::Node before = YAML::Load(file.toStdString());
    const YAML::Node after = YAML::Load(readFile(halvik::paths::credentialsYaml()).toStdString());
    // The deep part has to come through an edit of a different member unchanged, whatever style it
    // is written in.
    QVERIFY(sameTree(before["deep"], after["deep"]));
    QCOMPARE(CredentialStore::readWorkspaces().size(), 1);
}

HALVIK_TEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_credentialstore.moc"
