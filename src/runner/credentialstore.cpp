#include "runner/credentialstore.h"

#include "app/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>

#include <date/date.h>

#include <algorithm>
#include <chrono>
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

// Sets block style on every collection of a document. Iterative and with a
// record of the collections done, because aliases can make a collection
// reachable many times over, or from inside itself.
void blockStyle(const YAML::Node& root)
{
    constexpr std::size_t limit = 10000; // beyond that, styles are left as read
    std::vector<YAML::Node> done;
    std::vector<YAML::Node> pending{root};
    while (!pending.empty() && done.size() < limit) {
        YAML::Node node = pending.back();
        pending.pop_back();
        if (!node.IsDefined() || !(node.IsMap() || node.IsSequence()))
            continue;
        if (std::any_of(done.begin(), done.end(), [&node](const YAML::Node& seen) { return seen.is(node); }))
            continue;
        done.push_back(node);
        node.SetStyle(YAML::EmitterStyle::Block);
        const bool map = node.IsMap();
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (map) {
                pending.push_back(it->first);
                pending.push_back(it->second);
            } else {
                pending.push_back(*it);
            }
        }
    }
}

std::string utcNowText()
{
    using namespace std::chrono;
    return date::format("%FT%TZ", date::floor<milliseconds>(system_clock::now()));
}

bool readFile(const QString& path, QByteArray& contents, QIODevice::OpenMode mode = QIODevice::ReadOnly)
{
    QFile file(path);
    if (!file.open(mode))
        return false;
    contents = file.readAll();
    return true;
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

} // namespace

YAML::Node CredentialStore::parse(const QByteArray& text, bool* ok)
{
    if (ok)
        *ok = false;
    // The file is UTF-8 text, and YAML allows no control characters but tab,
    // line feed and carriage return. The library is laxer: it reads malformed
    // UTF-8, and takes leading zero bytes for UTF-16 or UTF-32, but what it
    // makes of such bytes does not come back from a rewrite. Such a file is
    // treated as unreadable, and therefore never rewritten.
    if (!isYamlText(text)) {
        qCWarning(lcCredentials) << "credentials.yaml is not valid YAML: not UTF-8 text";
        return YAML::Node();
    }
    try {
        YAML::Node document = YAML::Load(std::string(text.constData(), static_cast<size_t>(text.size())));
        if (ok)
            *ok = true;
        return document;
    } catch (const std::exception& e) {
        qCWarning(lcCredentials) << "credentials.yaml is not valid YAML:" << e.what();
    }
    return YAML::Node();
}

QByteArray CredentialStore::toYaml(const YAML::Node& document)
{
    // Collections read from a flow-style file would be written back the same
    // way; the file is kept in block style throughout.
    blockStyle(document);
    YAML::Emitter emitter;
    emitter << document;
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
    const QString path = halvik::paths::credentialsYaml();
    QByteArray text;
    if (QFileInfo::exists(path) && readFile(path, text)) {
        bool ok = false;
        YAML::Node document = parse(text, &ok);
        if (!ok)
            return YAML::Node();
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
    try {
        if (!isMap(document) || !static_cast<const YAML::Node&>(document)["credentials"].IsDefined())
            return false;

        const QString path = halvik::paths::credentialsYaml();
        const QFileInfo info(path);
        const bool existed = info.exists();
        if (existed) {
            // Whatever the runner or the user left there that cannot be read is
            // kept as it is rather than replaced by what we made of it.
            QByteArray current;
            bool valid = false;
            if (readFile(path, current))
                parse(current, &valid);
            if (!valid) {
                qCWarning(lcCredentials) << "credentials.yaml left unchanged: it cannot be read as YAML";
                return false;
            }
        } else {
            QDir().mkpath(info.absolutePath());
        }

        QByteArray text;
        if (!rewrite(document, &text)) {
            qCWarning(lcCredentials)
                << "credentials.yaml left unchanged: the new text would not read back the same";
            return false;
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // The file holds passwords. An existing file keeps its permissions
        // (QSaveFile copies them); a new one is for its owner only.
        if (!existed)
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // QSaveFile takes a short write (a full disk, a size limit) for success
        // and would commit a truncated file: check the count as well.
        if (file.write(text) != text.size()) {
            file.cancelWriting();
            return false;
        }
        return file.commit();
    } catch (const std::exception& e) {
        qCWarning(lcCredentials) << "credentials.yaml not written:" << e.what();
    }
    return false;
}

QList<CredentialEntry> CredentialStore::entries(const YAML::Node& document)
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
            if (!YAML::convert<QString>::decode(fields["identity"], entry.identity) ||
                !YAML::convert<QString>::decode(fields["password"], password))
                continue;
            entry.password = QString::fromUtf8(QByteArray::fromBase64(password.toUtf8()));
            if (!YAML::convert<QStringList>::decode(fields["robots"], entry.robots))
                entry.robots.clear();
            result.append(entry);
        }
    } catch (const std::exception& e) {
        qCWarning(lcCredentials) << "credentials not fully read:" << e.what();
    }
    return result;
}

QList<CredentialEntry> CredentialStore::readWorkspaces()
{
    return entries(load());
}

bool CredentialStore::removeWorkspace(const QString& address)
{
    try {
        YAML::Node document = load();
        YAML::Node credentials = credentialsOf(document);
        if (!credentials.IsDefined() || !credentials.remove(address.toStdString()))
            return false;
        return save(document);
    } catch (const std::exception& e) {
        qCWarning(lcCredentials) << "workspace not removed:" << e.what();
    }
    return false;
}

bool CredentialStore::setRobots(const QString& address, const QStringList& robots)
{
    try {
        YAML::Node document = load();
        YAML::Node credentials = credentialsOf(document);
        if (!credentials.IsDefined())
            return false;
        const std::string key = address.toStdString();
        if (!isMap(static_cast<const YAML::Node&>(credentials)[key]))
            return false;
        YAML::Node entry = credentials[key];
        entry["robots"] = robots;
        return save(document);
    } catch (const std::exception& e) {
        qCWarning(lcCredentials) << "robots not recorded:" << e.what();
    }
    return false;
}
