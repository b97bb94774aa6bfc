#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include <yaml-cpp/yaml.h>

// Node conversions for the credentials document: a scalar converts to and from
// QString through its UTF-8 text, a sequence of scalars to and from a string
// list. Any other node does not convert.
namespace YAML {

template <> struct convert<QString>
{
    static Node encode(const QString& rhs);
    static bool decode(const Node& node, QString& rhs);
};

template <> struct convert<QStringList>
{
    static Node encode(const QStringList& rhs);
    static bool decode(const Node& node, QStringList& rhs);
};

} // namespace YAML

// One remembered workspace, as the connect window uses it.
struct CredentialEntry
{
    QString workspace; // the address, the key under "credentials"
    QString identity;
    QString password; // decoded
    QStringList robots;
};

// The credentials file shared with the runner: credentials.yaml, or the older
// single-workspace credentials.json while no YAML file is usable. The runner
// adds entries; the tray only reads, removes a workspace, or changes a robot
// list.
//
// The runner writes the file whenever it likes, without asking anyone, so
// every edit is made on the file as it is on disk at that moment (see edit()):
// what the runner wrote just before survives, except in the one member the
// edit changes.
class CredentialStore
{
public:
    enum class Outcome
    {
        Written,   // the file now holds the change
        Unchanged, // there was nothing to change (no such entry, no such robot)
        Failed,    // the file could not be written; it is as it was
    };
    // Changes the document in place; returns whether it changed anything.
    using Change = std::function<bool(YAML::Node& document)>;

    // Applies `change` to the file as it is on disk now, under a lock file
    // beside it (credentials.yaml.lock) against other copies of the tray:
    // re-reads the file until two reads 50 ms apart agree and it parses,
    // applies the change, writes a temporary file and renames it over the
    // file only while the file is still what was read; otherwise, or when a
    // writer that rewrites in place wrote into the old file after it was read,
    // starts again (a bounded number of times). `reason`, when given, says why
    // a Failed edit failed, for the user.
    static Outcome edit(const Change& change, QString* reason = nullptr);

    // A change that removes a workspace's entry, and one that removes a robot
    // id from a workspace's robot list.
    static Change removal(const QString& address);
    static Change robotRemoval(const QString& address, const QString& robotId);

    // The whole document. A file that is not valid YAML reads as an empty
    // document (with a warning) and is never written over.
    static YAML::Node load();
    // Writes the whole document in place of the file's, as edit() writes.
    // Does nothing for a document without "credentials", or while the file on
    // disk is not valid YAML. A new file is readable by its owner only; an
    // existing one keeps its permissions.
    static bool save(const YAML::Node& document);
    // The document built from credentials.json; nothing is written.
    static YAML::Node migrateLegacy();

    // Parses the text of a credentials.yaml. ok tells whether it was valid YAML.
    static YAML::Node parse(const QByteArray& text, bool* ok = nullptr);
    // The document as it would be written.
    static QByteArray toYaml(const YAML::Node& document);
    // The text save() would write. False when that text would not read back
    // with the same entries; save() then writes nothing.
    static bool rewrite(const YAML::Node& document, QByteArray* text);
    // The legacy document for the text of a credentials.json.
    static YAML::Node migrateLegacy(const QByteArray& json);
    // Entries that have both an identity and a password, in file order.
    // An entry whose values could not reach the runner as they are (a control
    // character in the address or identity, which a command line would cut or
    // a terminal would act on; a line break or zero byte in the password,
    // which would end the answer early) is left out whole, never cut down:
    // `refused`, when given, gets one sentence for each such entry.
    static QList<CredentialEntry> entries(const YAML::Node& document, QStringList* refused = nullptr);

    // The entries of load(); each entry left out is named once in the log.
    static QList<CredentialEntry> readWorkspaces();
    // The entries of one read of the file, without waiting for it to keep
    // still: for a quick look on the GUI thread that nothing is saved from.
    // A file that does not parse reads as no entries.
    static QList<CredentialEntry> glance();
    // Each returns whether the file was changed.
    static bool removeWorkspace(const QString& address);
    // Replaces the robot list of an existing entry; never adds an entry.
    static bool setRobots(const QString& address, const QStringList& robots);
    static bool forgetRobot(const QString& address, const QString& robotId);

    // How long edits wait, and how often they try. Tests give short ones.
    struct Timings
    {
        // How many times edit() starts again when the file changes under it.
        int maxEditAttempts = 10;
        // The pause between the two reads that must agree.
        int settleMs = 50;
        // How long a file that keeps changing, or does not parse, is waited for.
        int settleTimeoutMs = 2000;
        // How long another copy's lock on the file is waited for.
        int lockTimeoutMs = 5000;
    };
    // The timings every read and edit from now on uses.
    static void setTimings(const Timings& timings);
    static Timings timings();

private:
    enum class Read
    {
        Once,       // one read, taken as it is: for a quick look
        UntilStill, // read again while a writer may be half way through
    };
    // The document, from credentials.yaml or else the legacy file. A file
    // that does not parse reads as an empty document.
    static YAML::Node read(Read how);
};
