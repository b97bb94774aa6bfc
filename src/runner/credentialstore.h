#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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
// adds entries; the tray only reads, removes a workspace, or replaces a robot
// list, each edit as one complete load, change and save.
class CredentialStore
{
public:
    // The whole document. A file that is not valid YAML reads as an empty
    // document (with a warning) and is never written over.
    static YAML::Node load();
    // Writes the document atomically. Does nothing for a document without
    // "credentials", or while the file on disk is not valid YAML. A new file is
    // readable by its owner only; an existing one keeps its permissions.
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
    static QList<CredentialEntry> entries(const YAML::Node& document);

    static QList<CredentialEntry> readWorkspaces();
    // Both return whether the file was changed.
    static bool removeWorkspace(const QString& address);
    // Replaces the robot list of an existing entry; never adds an entry.
    static bool setRobots(const QString& address, const QStringList& robots);
};
