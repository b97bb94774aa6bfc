#include "runner/credentialstore.h"

#include "app/paths.h"
#include "platform/files.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>

#include <date/date.h>
#include <yaml-cpp/depthguard.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

Q_LOGGING_CATEGORY(lcCredentials, "halvik.credentials")

namespace YAML {

Node convert<QString>::encode(const QString& rhs)
{
    return Node(rhs.toStdString());
}

bool convert<QString>::decode(const Node& node, QString& rhs)
{
    if (!node.IsDefined() || !node.IsScalar())
        return false;
    rhs = QString::fromStdString(node.Scalar());
    return true;
}

Node convert<QStringList>::encode(const QStringList& rhs)
{
    Node node(NodeType::Sequence);
    for (const QString& item : rhs)
        node.push_back(convert<QString>::encode(item));
    return node;
}

bool convert<QStringList>::decode(const Node& node, QStringList& rhs)
{
    if (!node.IsDefined() || !node.IsSequence())
        return false;
    QStringList items;
    items.reserve(static_cast<qsizetype>(node.size()));
    for (const Node& element : node) {
        QString item;
        if (!convert<QString>::decode(element, item))
            return false;
        items.append(item);
    }
    rhs = items;
    return true;
}

} // namespace YAML

namespace {

bool isMap(const YAML::Node& node)
{
    return node.IsDefined() && node.IsMap();
}

// The "credentials" mapping of a document, or an undefined node.
YAML::Node credentialsOf(const YAML::Node& document)
{
    if (!isMap(document))
        return YAML::Node(YAML::NodeType::Undefined);
    const YAML::Node& constDocument = document;
    const YAML::Node credentials = constDocument["credentials"];
    return isMap(credentials) ? credentials : YAML::Node(YAML::NodeType::Undefined);
}

// A plain `<<` key: the merge key of YAML 1.1, which the runner and the
// other programs that read the file resolve. Quoted, it is an ordinary key.
bool isMergeKey(const YAML::Node& key)
{
    return key.IsScalar() && key.Tag() == "?" && key.Scalar() == "<<";
}

// How many mappings one lookup looks into through merge keys: aliases can
// make a mapping merge itself, or the same mappings many times over.
constexpr int maxMergedMaps = 256;

YAML::Node memberOf(const YAML::Node& map, const std::string& key, int* budget)
{
    if (!isMap(map) || --*budget < 0)
        return YAML::Node(YAML::NodeType::Undefined);
    std::vector<YAML::Node> merged;
    for (const auto& member : map) {
        if (isMergeKey(member.first)) {
            merged.push_back(member.second);
            continue;
        }
        if (member.first.IsScalar() && member.first.Scalar() == key)
            return member.second;
    }
    for (const YAML::Node& source : merged) {
        // A mapping, or a sequence of mappings taken in turn.
        const std::vector<YAML::Node> maps = source.IsSequence()
                                                 ? std::vector<YAML::Node>(source.begin(), source.end())
                                                 : std::vector<YAML::Node>{source};
        for (const YAML::Node& each : maps) {
            const YAML::Node found = memberOf(each, key, budget);
            if (found.IsDefined())
                return found;
        }
    }
    return YAML::Node(YAML::NodeType::Undefined);
}

// The member `key` of a mapping, as the other readers of the file see it:
// the mapping's own member, or else the first one that comes in through its
// merge keys. Undefined when there is none.
YAML::Node memberOf(const YAML::Node& map, const std::string& key)
{
    int budget = maxMergedMaps;
    return memberOf(map, key, &budget);
}

// Whether a string written without quotes reads back as that same string in
// every reader of the file, YAML 1.1 and 1.2 alike: a letter first (so never
// a number, date, time, null, `.inf`, merge key or `=`), then only letters,
// digits and a few marks that mean nothing there, and none of the words that
// YAML 1.1 reads as a boolean or null.
bool plainIsSafe(const std::string& text)
{
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front())))
        return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!std::isalnum(byte) && c != '_' && c != '-' && c != '.' && c != '@' && c != '/' && c != '+' &&
            c != '=')
            return false;
    }
    if (text.size() > 5)
        return true;
    std::string lower;
    for (const char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const words[] = {"y", "n", "yes", "no", "true", "false", "on", "off", "null"};
    return std::none_of(std::begin(words), std::end(words),
                        [&lower](const char* word) { return lower == word; });
}

// Writes a document for the file, in block style, so that every value reads
// back as what it was: a scalar that was plain in the file is written plain
// again (it then means what it meant), and every other string (quoted in the
// file, or set by the tray) is quoted unless it is plain text that no reader
// takes for a number, a date, a boolean, a null or syntax. Collections that
// are reached more than once (through aliases, or from inside themselves)
// get an anchor where they are first written and an alias after that.
class DocumentWriter
{
public:
    explicit DocumentWriter(YAML::Emitter& emitter) : m_emitter(emitter) {}

    void write(const YAML::Node& root)
    {
        count(root);
        put(root);
    }

private:
    struct Seen
    {
        YAML::Node node;
        int uses = 0;
        int anchor = 0; // given on first being written, when used more than once
    };

    // A key that is the same for every handle of one node: the address of a
    // scalar's text, which the handles share; for a collection, where it was
    // read from, or else the address of its first key's or element's text.
    // Nodes with the same key are told apart by Node::is().
    static std::uintptr_t identity(const YAML::Node& node)
    {
        if (node.IsScalar())
            return reinterpret_cast<std::uintptr_t>(&node.Scalar());
        if (node.Mark().pos >= 0)
            return static_cast<std::uintptr_t>(node.Mark().pos);
        if (node.size() > 0) {
            const auto first = node.begin();
            const YAML::Node child = node.IsMap() ? first->first : *first;
            if (child.IsScalar())
                return reinterpret_cast<std::uintptr_t>(&child.Scalar());
        }
        return 0;
    }

    Seen* find(const YAML::Node& node)
    {
        const auto bucket = m_index.find(identity(node));
        if (bucket == m_index.end())
            return nullptr;
        for (const std::size_t at : bucket->second) {
            if (m_seen[at].node.is(node))
                return &m_seen[at];
        }
        return nullptr;
    }

    // Counts the uses of every collection, visiting each one's members once.
    void count(const YAML::Node& node)
    {
        if (!node.IsMap() && !node.IsSequence())
            return;
        if (Seen* seen = find(node)) {
            ++seen->uses;
            return;
        }
        m_index[identity(node)].push_back(m_seen.size());
        m_seen.push_back(Seen{node, 1, 0});
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (node.IsMap()) {
                count(it->first);
                count(it->second);
            } else {
                count(*it);
            }
        }
    }

    void tag(const std::string& tag)
    {
        // "?" and "!" are what the reader gives any untagged node.
        if (!tag.empty() && tag != "?" && tag != "!")
            m_emitter << YAML::VerbatimTag(tag);
    }

    void put(const YAML::Node& node)
    {
        if (!node.IsDefined() || node.IsNull()) {
            m_emitter << YAML::Null;
            return;
        }
        if (node.IsScalar()) {
            // An empty plain scalar (the library reads a lone carriage return
            // so) is a null to every other reader.
            if (node.Tag() == "?" && node.Scalar().empty()) {
                m_emitter << YAML::Null;
                return;
            }
            tag(node.Tag());
            const std::string& text = node.Scalar();
            // The library reads a lone line break as a plain scalar, which
            // written plain again would read back as nothing.
            const bool readPlain = node.Tag() == "?" && text.find_first_of("\r\n") == std::string::npos;
            // A tagged scalar is what its tag says, quoted or not.
            const bool plain = readPlain || plainIsSafe(text);
            m_emitter << (plain ? YAML::Auto : YAML::DoubleQuoted) << text;
            return;
        }
        Seen* seen = find(node);
        if (seen && seen->uses > 1) {
            if (seen->anchor != 0) {
                m_emitter << YAML::Alias(std::to_string(seen->anchor));
                return;
            }
            seen->anchor = ++m_anchors;
            m_emitter << YAML::Anchor(std::to_string(seen->anchor));
        }
        tag(node.Tag());
        if (node.IsMap()) {
            m_emitter << YAML::Block << YAML::BeginMap;
            for (const auto& member : node) {
                m_emitter << YAML::Key;
                put(member.first);
                m_emitter << YAML::Value;
                put(member.second);
            }
            m_emitter << YAML::EndMap;
        } else {
            m_emitter << YAML::Block << YAML::BeginSeq;
            for (const YAML::Node& element : node)
                put(element);
            m_emitter << YAML::EndSeq;
        }
    }

    YAML::Emitter& m_emitter;
    std::vector<Seen> m_seen;
    std::unordered_map<std::uintptr_t, std::vector<std::size_t>> m_index;
    int m_anchors = 0;
};

std::string utcNowText()
{
    using namespace std::chrono;
    return date::format("%FT%TZ", date::floor<milliseconds>(system_clock::now()));
}

bool readFile(const QString& path, QByteArray& contents, QIODevice::OpenMode mode = QIODevice::ReadOnly)
{
    QFile file(path);
    if (platform::openRegularFile(file, mode) != platform::RegularOpen::Opened)
        return false;
    contents = file.readAll();
    return true;
}

// The file an edit of `path` must replace: where `path` is a symbolic link
// (or a chain of them), the file it leads to, so that the edit goes into that
// file, in its own folder, and the link stays a link.
QString linkTarget(const QString& path)
{
    QString current = path;
    // As many steps as the system itself follows before it gives up.
    for (int step = 0; step < 40; ++step) {
        const QFileInfo info(current);
        if (!info.isSymbolicLink())
            return current;
        // Relative targets are taken from the link's own folder.
        current = info.symLinkTarget();
    }
    return current;
}

bool isYamlText(const QByteArray& text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f)
            return false;
    }
    return text.isValidUtf8();
}

bool sameEntries(const QList<CredentialEntry>& a, const QList<CredentialEntry>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const CredentialEntry& x, const CredentialEntry& y) {
                          return x.workspace == y.workspace && x.identity == y.identity &&
                                 x.password == y.password && x.robots == y.robots;
                      });
}

enum class Parsed
{
    Yes,
    Invalid, // not YAML, or not text
    TooDeep, // nested more deeply than the library reads
};

// Parses the text of a credentials.yaml without a word to the log; `problem`
// says what is wrong with text that does not parse.
Parsed parseText(const QByteArray& text, YAML::Node* document, QString* problem)
{
    // The file is UTF-8 text, and YAML allows no control characters but tab,
    // line feed and carriage return. The library is laxer: it reads malformed
    // UTF-8, and takes leading zero bytes for UTF-16 or UTF-32, but what it
    // makes of such bytes does not come back from a rewrite. Such a file is
    // treated as unreadable, and therefore never rewritten.
    if (!isYamlText(text)) {
        *problem = QStringLiteral("not UTF-8 text");
        return Parsed::Invalid;
    }
    try {
        *document = YAML::Load(std::string(text.constData(), static_cast<size_t>(text.size())));
        return Parsed::Yes;
    } catch (const YAML::DeepRecursion& e) {
        // The library stops at about 500 levels of nesting; other readers go
        // further. Such a file is valid, but more than this program can keep.
        *problem = QString::fromUtf8(e.what());
        return Parsed::TooDeep;
    } catch (const std::exception& e) {
        *problem = QString::fromUtf8(e.what());
    }
    return Parsed::Invalid;
}

// One look at the file: its bytes with the size and modification time the
// open file had when they were read.
struct Snapshot
{
    bool exists = false;
    QByteArray text;
    qint64 size = -1;
    QDateTime modified;

    bool operator==(const Snapshot& other) const
    {
        return exists == other.exists && size == other.size && modified == other.modified &&
               text == other.text;
    }
};

// Reads an open file from its start. The size and time come from the open
// file itself, so they describe the very file that was read, even after
// another one has taken its name.
bool look(QFile& file, Snapshot* snapshot)
{
    if (!file.seek(0))
        return false;
    snapshot->exists = true;
    snapshot->text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    snapshot->size = file.size();
    snapshot->modified = file.fileTime(QFileDevice::FileModificationTime);
    return true;
}

enum class Settled
{
    Yes,
    Unreadable, // cannot be opened or read
    Invalid,    // stayed still, but not as YAML that parses
    TooDeep,    // stayed still, but nested more deeply than can be read
    Moving,     // never stayed the same for long enough
};

// Reads `file` (opened here if it is not yet) until two reads settleMs apart
// agree and the text parses: a writer half way through is never taken for the
// file. A missing file is settled at once, as missing.
Settled settle(QFile& file, const CredentialStore::Timings& timings, Snapshot* snapshot, YAML::Node* document,
               QString* problem)
{
    if (!file.isOpen()) {
        switch (platform::openRegularFile(file, QIODevice::ReadOnly, problem)) {
        case platform::RegularOpen::Opened:
            break;
        case platform::RegularOpen::Missing:
            *snapshot = Snapshot();
            return Settled::Yes;
        case platform::RegularOpen::NotRegular:
            *problem = QCoreApplication::translate("CredentialStore", "it is not a regular file");
            return Settled::Unreadable;
        case platform::RegularOpen::Failed:
            return Settled::Unreadable;
        }
    }
    QElapsedTimer waited;
    waited.start();
    Snapshot before;
    if (!look(file, &before)) {
        *problem = file.errorString();
        return Settled::Unreadable;
    }
    bool stayed = false;
    while (waited.elapsed() < timings.settleTimeoutMs) {
        QThread::msleep(static_cast<unsigned long>(timings.settleMs));
        Snapshot after;
        if (!look(file, &after)) {
            *problem = file.errorString();
            return Settled::Unreadable;
        }
        stayed = after == before;
        if (stayed) {
            const Parsed parsed = parseText(after.text, document, problem);
            if (parsed == Parsed::Yes) {
                *snapshot = after;
                return Settled::Yes;
            }
            // No writer half way through makes a file too deep.
            if (parsed == Parsed::TooDeep)
                return Settled::TooDeep;
        }
        before = after;
    }
    return stayed ? Settled::Invalid : Settled::Moving;
}

// What one parse of a file that kept still makes of it.
Settled settledAt(Parsed parsed)
{
    switch (parsed) {
    case Parsed::Yes:
        return Settled::Yes;
    case Parsed::TooDeep:
        return Settled::TooDeep;
    case Parsed::Invalid:
        break;
    }
    return Settled::Invalid;
}

// Says in the log why the file at `path` was read as holding nothing.
void warnUnread(Settled outcome, const QString& path, const QString& problem)
{
    if (outcome == Settled::TooDeep)
        qCWarning(lcCredentials).noquote()
            << QDir::toNativeSeparators(path)
            << "is nested too deeply to be read; it is left as it is and read as holding no workspaces:"
            << problem;
    else
        qCWarning(lcCredentials).noquote() << "credentials.yaml is not valid YAML:" << problem;
}

// Whether the file at `path` is still what `seen` recorded.
bool stillSame(const QString& path, const Snapshot& seen)
{
    QFile file(path);
    const platform::RegularOpen opened = platform::openRegularFile(file, QIODevice::ReadOnly);
    if (opened != platform::RegularOpen::Opened)
        return !seen.exists && opened == platform::RegularOpen::Missing;
    Snapshot now;
    return look(file, &now) && now == seen;
}

} // namespace

YAML::Node CredentialStore::parse(const QByteArray& text, bool* ok)
{
    QString problem;
    YAML::Node document;
    const bool valid = parseText(text, &document, &problem) == Parsed::Yes;
    if (ok)
        *ok = valid;
    if (!valid)
        qCWarning(lcCredentials).noquote() << "credentials.yaml is not valid YAML:" << problem;
    return document;
}

QByteArray CredentialStore::toYaml(const YAML::Node& document)
{
    YAML::Emitter emitter;
    DocumentWriter(emitter).write(document);
    QByteArray text(emitter.c_str(), static_cast<qsizetype>(emitter.size()));
    text.append('\n');
    return text;
}

bool CredentialStore::rewrite(const YAML::Node& document, QByteArray* text)
{
    // The library does not always write what it read in a form it can read
    // again (tagged keys inside flow mappings, for one). What the tray and the
    // runner read from the file must come back from the new text unchanged;
    // otherwise the edit is dropped rather than the data.
    try {
        *text = toYaml(document);
        bool rereadable = false;
        const YAML::Node reread = parse(*text, &rereadable);
        return rereadable && sameEntries(entries(reread), entries(document));
    } catch (const std::exception&) {
    }
    return false;
}

YAML::Node CredentialStore::load()
{
    return read(Read::UntilStill);
}

YAML::Node CredentialStore::read(Read how)
{
    const QString path = halvik::paths::credentialsYaml();
    QFile file(path);
    const platform::RegularOpen opened = platform::openRegularFile(file, QIODevice::ReadOnly);
    if (opened == platform::RegularOpen::NotRegular) {
        // A FIFO or a device would hang the start or never end; edits refuse
        // it too (settle()), so it is never written over either.
        if (how == Read::UntilStill)
            qCWarning(lcCredentials) << "credentials.yaml is not a regular file; it is left alone and "
                                        "read as holding no workspaces";
        return YAML::Node();
    }
    if (opened == platform::RegularOpen::Opened) {
        Snapshot first;
        YAML::Node document;
        QString problem;
        Settled outcome =
            look(file, &first) ? settledAt(parseText(first.text, &document, &problem)) : Settled::Unreadable;
        // A file that does not parse, or that was written a moment ago, may be
        // one a writer is half way through: it is read again until it keeps
        // still. One untouched for a while is taken at once, so that a start
        // does not wait.
        const Timings wait = timings();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const bool recent = first.modified.isValid() &&
                            first.modified.toUTC().msecsTo(now) < wait.settleTimeoutMs &&
                            first.modified.toUTC().msecsTo(now) > -wait.settleTimeoutMs;
        if (how == Read::UntilStill && (outcome != Settled::Yes || recent)) {
            Snapshot settled;
            outcome = settle(file, wait, &settled, &document, &problem);
        }
        if (outcome != Settled::Yes) {
            if (how == Read::UntilStill)
                warnUnread(outcome, path, problem);
            return YAML::Node();
        }
        try {
            if (document.IsMap())
                return document;
        } catch (const std::exception&) {
        }
    }
    return migrateLegacy();
}

YAML::Node CredentialStore::migrateLegacy()
{
    QByteArray json;
    if (!readFile(halvik::paths::credentialsJson(), json, QIODevice::ReadOnly | QIODevice::Text))
        return YAML::Node();
    return migrateLegacy(json);
}

YAML::Node CredentialStore::migrateLegacy(const QByteArray& json)
{
    // Anything but a JSON object reads as an object without members.
    const QJsonObject legacy = QJsonDocument::fromJson(json).object();
    const auto text = [&legacy](const char* name) {
        return legacy.value(QLatin1String(name)).toString().toStdString();
    };

    YAML::Node entry(YAML::NodeType::Map);
    entry["identity"] = text("identity");
    entry["password"] = text("password");
    entry["connected_at"] = utcNowText();
    entry["robots"] = QStringList{QString::fromStdString(text("robot"))};
    YAML::Node vaults(YAML::NodeType::Map);
    const QJsonObject legacyVaults = legacy.value(QLatin1String("vaults")).toObject();
    // QJsonObject keeps its keys in ascending order.
    for (auto it = legacyVaults.constBegin(); it != legacyVaults.constEnd(); ++it)
        vaults[it.key().toStdString()] = it.value().toVariant().toString().toStdString();
    entry["vaults"] = vaults;

    YAML::Node credentials(YAML::NodeType::Map);
    credentials[text("workspace")] = entry;
    YAML::Node document(YAML::NodeType::Map);
    document["credentials"] = credentials;
    return document;
}

bool CredentialStore::save(const YAML::Node& document)
{
    // The whole document in place of what the file holds, by the same way
    // every edit takes: under the lock, never over a file that does not
    // parse, and in one swap.
    const YAML::Node replacement = YAML::Clone(document);
    return edit([replacement](YAML::Node& current) {
               current.reset(YAML::Clone(replacement));
               return true;
           }) == Outcome::Written;
}

namespace {

bool hasControl(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The text with its control characters written out as escapes, for a message.
QString shown(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Why an entry cannot be used as it is stored, for the log; empty when it can.
QString refusal(const CredentialEntry& entry)
{
    if (hasControl(entry.workspace))
        return QStringLiteral("the workspace address \"%1\" holds a control character")
            .arg(shown(entry.workspace));
    if (hasControl(entry.identity))
        return QStringLiteral("the identity of workspace \"%1\" holds a control character")
            .arg(shown(entry.workspace));
    if (entry.password.contains(QLatin1Char('\n')) || entry.password.contains(QLatin1Char('\r')) ||
        entry.password.contains(QChar(0)))
        return QStringLiteral("the password of workspace \"%1\" holds a line break or a zero byte")
            .arg(shown(entry.workspace));
    return QString();
}

} // namespace

QList<CredentialEntry> CredentialStore::entries(const YAML::Node& document, QStringList* refused)
{
    QList<CredentialEntry> result;
    try {
        const YAML::Node credentials = credentialsOf(document);
        if (!credentials.IsDefined())
            return result;
        for (const auto& member : credentials) {
            CredentialEntry entry;
            const YAML::Node fields = member.second;
            if (!YAML::convert<QString>::decode(member.first, entry.workspace) || !isMap(fields))
                continue;
            QString password;
            if (!YAML::convert<QString>::decode(memberOf(fields, "identity"), entry.identity) ||
                !YAML::convert<QString>::decode(memberOf(fields, "password"), password))
                continue;
            entry.password = QString::fromUtf8(QByteArray::fromBase64(password.toUtf8()));
            if (!YAML::convert<QStringList>::decode(memberOf(fields, "robots"), entry.robots))
                entry.robots.clear();
            if (const QString why = refusal(entry); !why.isEmpty()) {
                if (refused)
                    refused->append(why);
                continue;
            }
            result.append(entry);
        }
    } catch (const std::exception& e) {
        qCWarning(lcCredentials) << "credentials not fully read:" << e.what();
    }
    return result;
}

QList<CredentialEntry> CredentialStore::readWorkspaces()
{
    QStringList refused;
    const QList<CredentialEntry> result = entries(load(), &refused);
    for (const QString& why : refused)
        qCWarning(lcCredentials).noquote() << "A stored workspace was not loaded:" << why;
    return result;
}

QList<CredentialEntry> CredentialStore::glance()
{
    return entries(read(Read::Once));
}

bool CredentialStore::removeWorkspace(const QString& address)
{
    return edit(removal(address)) == Outcome::Written;
}

bool CredentialStore::setRobots(const QString& address, const QStringList& robots)
{
    return edit([address, robots](YAML::Node& document) {
               YAML::Node credentials = credentialsOf(document);
               const std::string key = address.toStdString();
               if (!credentials.IsDefined() || !isMap(static_cast<const YAML::Node&>(credentials)[key]))
                   return false;
               YAML::Node entry = credentials[key];
               entry["robots"] = robots;
               return true;
           }) == Outcome::Written;
}

bool CredentialStore::forgetRobot(const QString& address, const QString& robotId)
{
    return edit(robotRemoval(address, robotId)) == Outcome::Written;
}

CredentialStore::Change CredentialStore::removal(const QString& address)
{
    return [address](YAML::Node& document) {
        YAML::Node credentials = credentialsOf(document);
        return credentials.IsDefined() && credentials.remove(address.toStdString());
    };
}

CredentialStore::Change CredentialStore::robotRemoval(const QString& address, const QString& robotId)
{
    return [address, robotId](YAML::Node& document) {
        const YAML::Node credentials = credentialsOf(document);
        if (!credentials.IsDefined())
            return false;
        const std::string key = address.toStdString();
        const YAML::Node& constCredentials = credentials;
        if (!isMap(constCredentials[key]))
            return false;
        YAML::Node entry = constCredentials[key];
        const YAML::Node robots = memberOf(entry, "robots");
        QStringList ids;
        if (!YAML::convert<QStringList>::decode(robots, ids) || !ids.contains(robotId))
            return false;
        // The other ids stay the nodes they were, written as they were. The
        // entry's own list then takes the place of one it merged in.
        YAML::Node kept(YAML::NodeType::Sequence);
        for (const YAML::Node& element : robots) {
            if (QString::fromStdString(element.Scalar()) != robotId)
                kept.push_back(element);
        }
        entry["robots"] = kept;
        return true;
    };
}

namespace {

// One edit of the file, from taking the lock to the replaced file. Each
// attempt settles the file, applies the change, writes the new text to a
// temporary file, checks that nobody overtook it, and replaces the file; a
// writer that wrote at the same moment makes it start again, or merge with
// what that writer left.
class FileEdit
{
public:
    FileEdit(const CredentialStore::Change& change, const CredentialStore::Timings& timings)
        // The lock keeps its place beside the name everyone uses; the file
        // itself is replaced where it really lies.
        : m_change(change), m_timings(timings), m_name(halvik::paths::credentialsYaml()),
          m_path(linkTarget(m_name))
    {}

    ~FileEdit() { discardTemporary(); }

    FileEdit(const FileEdit&) = delete;
    FileEdit& operator=(const FileEdit&) = delete;

    CredentialStore::Outcome run(QString* reason)
    {
        m_reason = reason;
        try {
            QDir().mkpath(QFileInfo(m_name).absolutePath());
            QLockFile lock(m_name + QStringLiteral(".lock"));
            if (!takeLock(lock))
                return m_outcome;
            for (int attempt = 0; attempt < m_timings.maxEditAttempts; ++attempt) {
                const Next next = attemptOnce();
                discardTemporary();
                if (next == Next::Finish)
                    return m_outcome;
            }
            return fail(QCoreApplication::translate("CredentialStore", "another program kept changing it"));
        } catch (const std::exception& e) {
            return fail(QString::fromUtf8(e.what()));
        }
    }

private:
    // What a step leaves to do.
    enum class Next
    {
        Go,     // on to the next step
        Again,  // the file changed under the edit: another attempt
        Finish, // the edit ended with m_outcome
    };

    Next attemptOnce()
    {
        for (Next (FileEdit::*step)() :
             {&FileEdit::settleFile, &FileEdit::apply, &FileEdit::writeTemporary,
              &FileEdit::checkNobodyOvertook, &FileEdit::replace, &FileEdit::mergeIfOvertaken}) {
            const Next next = (this->*step)();
            if (next != Next::Go)
                return next;
        }
        return Next::Finish;
    }

    CredentialStore::Outcome fail(const QString& why)
    {
        qCWarning(lcCredentials).noquote() << "credentials.yaml not written:" << why;
        if (m_reason)
            *m_reason = why;
        m_outcome = CredentialStore::Outcome::Failed;
        return m_outcome;
    }

    Next finish(CredentialStore::Outcome outcome)
    {
        m_outcome = outcome;
        return Next::Finish;
    }

    Next failed(const QString& why)
    {
        fail(why);
        return Next::Finish;
    }

    // Against other copies of the tray. A folder where no lock file can be
    // made (read-only, full) is no reason not to try: the write then says
    // what is wrong.
    bool takeLock(QLockFile& lock)
    {
        if (!lock.tryLock(m_timings.lockTimeoutMs) && lock.error() == QLockFile::LockFailedError) {
            fail(QCoreApplication::translate("CredentialStore",
                                             "another copy of the program keeps it locked"));
            return false;
        }
        return true;
    }

    // What the file holds now, once it keeps still, read through a handle
    // kept open: after the rename it still shows whether anyone wrote into
    // the old file. When an earlier attempt was overtaken, the document is
    // the overtaking writer's instead, for the change to be made on top.
    Next settleFile()
    {
        m_current = std::make_unique<QFile>(m_path);
        m_document = YAML::Node();
        QString problem;
        Settled settled = settle(*m_current, m_timings, &m_seen, &m_document, &problem);
        m_merging = m_overtaken != nullptr;
        if (settled == Settled::Yes && m_merging) {
            Snapshot theirs;
            settled = settle(*m_overtaken, m_timings, &theirs, &m_document, &problem);
            m_overtaken.reset();
        }
        switch (settled) {
        case Settled::Yes:
            return Next::Go;
        case Settled::Unreadable:
            return failed(
                QCoreApplication::translate("CredentialStore", "it cannot be read: %1").arg(problem));
        case Settled::Invalid:
            return failed(QCoreApplication::translate("CredentialStore",
                                                      "it is not valid YAML (%1); it was left as it is")
                              .arg(problem));
        case Settled::TooDeep:
            return failed(QCoreApplication::translate(
                "CredentialStore", "it is nested too deeply for this program to read; it was left as it is"));
        case Settled::Moving:
            break;
        }
        return failed(QCoreApplication::translate("CredentialStore", "another program kept changing it"));
    }

    // Makes the change on the document and the text to write of it.
    Next apply()
    {
        if (!isMap(m_document))
            m_document = CredentialStore::migrateLegacy();
        // A merge writes even when the change itself finds nothing to do: the
        // file on disk lacks what the other writer added.
        if (!m_change(m_document) && !m_merging)
            return finish(CredentialStore::Outcome::Unchanged);
        if (!isMap(m_document) || !static_cast<const YAML::Node&>(m_document)["credentials"].IsDefined())
            return finish(CredentialStore::Outcome::Unchanged);
        if (!CredentialStore::rewrite(m_document, &m_text))
            return failed(QCoreApplication::translate(
                "CredentialStore", "the changed file would not read back the same; it was left as it is"));
        return Next::Go;
    }

    // The new text goes to a file of its own beside the old one, to take the
    // name in one rename. Unbuffered: a failing write says the system's
    // reason. The data is on the disk before the check that follows, so that
    // from the check to the rename is a moment only: what another writer does
    // in that moment is lost.
    Next writeTemporary()
    {
        m_temporary = std::make_unique<QFile>(
            QStringLiteral("%1.%2-%3.tmp")
                .arg(m_path)
                .arg(QCoreApplication::applicationPid())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        QFile& file = *m_temporary;
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            const QString why = file.errorString();
            m_temporary.reset(); // not ours to remove
            return failed(why);
        }
        // The file holds passwords: an existing file's permissions are kept,
        // a new one is for its owner only (as the temporary file is).
        if (m_seen.exists)
            file.setPermissions(QFile::permissions(m_path));
        else
            platform::restrictToOwner(file.fileName());
        // A short write (a full disk, a size limit) never replaces the file;
        // writing the rest makes the system say why it fell short.
        for (qint64 done = 0; done < m_text.size();) {
            const qint64 wrote = file.write(m_text.constData() + done, m_text.size() - done);
            if (wrote <= 0)
                return failed(file.errorString());
            done += wrote;
        }
        const char* syncProblem = nullptr;
        if (!platform::syncToDisk(file.handle(), &syncProblem))
            return failed(QString::fromLocal8Bit(syncProblem));
        file.close();
        return Next::Go;
    }

    // Whether the file is still what was read.
    Next checkNobodyOvertook()
    {
        if (stillSame(m_path, m_seen))
            return Next::Go;
        qCDebug(lcCredentials) << "credentials.yaml changed while it was edited; editing again";
        return Next::Again;
    }

    // The temporary file takes the name. Where a file held open cannot be
    // replaced (Windows), the handle goes first; a write into the old file in
    // the moment of the replace then goes unseen.
    Next replace()
    {
        if (!platform::canReplaceOpenFile())
            m_current->close();
        QString problem;
        if (!platform::replaceFile(m_temporary->fileName(), m_path, &m_swapped, &problem))
            return failed(problem);
        m_replacedName = m_temporary->fileName();
        m_temporary.reset(); // renamed: nothing left to remove
        return Next::Go;
    }

    // Whether another writer wrote in the moment of the replace, and if so,
    // what the next attempt starts from.
    Next mergeIfOvertaken() { return m_swapped ? checkReplacedFile() : checkWrittenInPlace(); }

    // Where the replace swapped the two files, the file it replaced now sits
    // under the temporary name. Unless it is the very file that was read,
    // another writer renamed or wrote it in the moment since the check.
    Next checkReplacedFile()
    {
        auto replaced = std::make_unique<QFile>(m_replacedName);
        Snapshot was;
        const bool readBack =
            platform::openRegularFile(*replaced, QIODevice::ReadOnly) == platform::RegularOpen::Opened &&
            look(*replaced, &was);
        if (!readBack || was == m_seen) {
            QFile::remove(m_replacedName);
            return finish(CredentialStore::Outcome::Written);
        }
        // Put that writer's file back at once, so that nobody reads this
        // edit's text, which lacks what the writer added, and make the edit
        // again on top of it.
        bool swappedBack = false;
        QString backProblem;
        const bool putBack =
            platform::replaceFile(m_replacedName, m_path, &swappedBack, &backProblem) && swappedBack;
        QFile::remove(m_replacedName);
        if (putBack) {
            qCDebug(lcCredentials)
                << "credentials.yaml was replaced by another writer at the same moment; editing again";
            return Next::Again;
        }
        qCDebug(lcCredentials)
            << "credentials.yaml was replaced by another writer at the same moment; merging";
        m_overtaken = std::move(replaced);
        return Next::Again;
    }

    // Where the file was renamed over without a swap, a writer that rewrites
    // in place may have written into the old file after it was read.
    Next checkWrittenInPlace()
    {
        Snapshot after;
        if (m_seen.exists && m_current->isOpen() && (!look(*m_current, &after) || !(after == m_seen))) {
            qCDebug(lcCredentials) << "credentials.yaml was written in place while it was replaced; merging";
            m_overtaken = std::move(m_current);
            return Next::Again;
        }
        return finish(CredentialStore::Outcome::Written);
    }

    // A temporary file goes on every way out but the rename.
    void discardTemporary()
    {
        if (m_temporary) {
            m_temporary->close();
            m_temporary->remove();
            m_temporary.reset();
        }
    }

    const CredentialStore::Change& m_change;
    const CredentialStore::Timings m_timings;
    const QString m_name;
    const QString m_path;
    QString* m_reason = nullptr;
    CredentialStore::Outcome m_outcome = CredentialStore::Outcome::Failed;

    // The attempt under way.
    std::unique_ptr<QFile> m_current; // the file as read, still open
    Snapshot m_seen;
    YAML::Node m_document;
    bool m_merging = false;
    QByteArray m_text;
    std::unique_ptr<QFile> m_temporary;
    QString m_replacedName;
    bool m_swapped = false;
    // A file an attempt replaced, which a writer wrote into after it was read:
    // what that writer meant to keep is in it, not in the file now.
    std::unique_ptr<QFile> m_overtaken;
};

std::mutex timingsMutex;
CredentialStore::Timings currentTimings;

} // namespace

CredentialStore::Timings CredentialStore::timings()
{
    std::lock_guard<std::mutex> lock(timingsMutex);
    return currentTimings;
}

void CredentialStore::setTimings(const Timings& timings)
{
    std::lock_guard<std::mutex> lock(timingsMutex);
    currentTimings = timings;
}

CredentialStore::Outcome CredentialStore::edit(const Change& change, QString* reason)
{
    return FileEdit(change, timings()).run(reason);
}
