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

// Parses the text of a credentials.yaml without a word to the log; `problem`
// says what is wrong with text that does not parse.
bool parseText(const QByteArray& text, YAML::Node* document, QString* problem)
{
    // The file is UTF-8 text, and YAML allows no control characters but tab,
    // line feed and carriage return. The library is laxer: it reads malformed
    // UTF-8, and takes leading zero bytes for UTF-16 or UTF-32, but what it
    // makes of such bytes does not come back from a rewrite. Such a file is
    // treated as unreadable, and therefore never rewritten.
    if (!isYamlText(text)) {
        *problem = QStringLiteral("not UTF-8 text");
        return false;
    }
    try {
        *document = YAML::Load(std::string(text.constData(), static_cast<size_t>(text.size())));
        return true;
    } catch (const std::exception& e) {
        *problem = QString::fromUtf8(e.what());
    }
    return false;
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
    Moving,     // never stayed the same for long enough
};

// Reads `file` (opened here if it is not yet) until two reads settleMs apart
// agree and the text parses: a writer half way through is never taken for the
// file. A missing file is settled at once, as missing.
Settled settle(QFile& file, Snapshot* snapshot, YAML::Node* document, QString* problem)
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
    while (waited.elapsed() < CredentialStore::settleTimeoutMs) {
        QThread::msleep(CredentialStore::settleMs);
        Snapshot after;
        if (!look(file, &after)) {
            *problem = file.errorString();
            return Settled::Unreadable;
        }
        stayed = after == before;
        if (stayed && parseText(after.text, document, problem)) {
            *snapshot = after;
            return Settled::Yes;
        }
        before = after;
    }
    return stayed ? Settled::Invalid : Settled::Moving;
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
    const bool valid = parseText(text, &document, &problem);
    if (ok)
        *ok = valid;
    if (!valid)
        qCWarning(lcCredentials).noquote() << "credentials.yaml is not valid YAML:" << problem;
    return document;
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
        bool valid = look(file, &first) && parseText(first.text, &document, &problem);
        // A file that does not parse, or that was written a moment ago, may be
        // one a writer is half way through: it is read again until it keeps
        // still. One untouched for a while is taken at once, so that a start
        // does not wait.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const bool recent = first.modified.isValid() &&
                            first.modified.toUTC().msecsTo(now) < settleTimeoutMs &&
                            first.modified.toUTC().msecsTo(now) > -settleTimeoutMs;
        if (how == Read::UntilStill && (!valid || recent)) {
            Snapshot settled;
            valid = settle(file, &settled, &document, &problem) == Settled::Yes;
        }
        if (!valid) {
            if (how == Read::UntilStill)
                qCWarning(lcCredentials).noquote() << "credentials.yaml is not valid YAML:" << problem;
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
            if (!YAML::convert<QString>::decode(fields["identity"], entry.identity) ||
                !YAML::convert<QString>::decode(fields["password"], password))
                continue;
            entry.password = QString::fromUtf8(QByteArray::fromBase64(password.toUtf8()));
            if (!YAML::convert<QStringList>::decode(fields["robots"], entry.robots))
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
        QStringList robots;
        if (!YAML::convert<QStringList>::decode(static_cast<const YAML::Node&>(entry)["robots"], robots))
            return false;
        if (robots.removeAll(robotId) == 0)
            return false;
        entry["robots"] = robots;
        return true;
    };
}

CredentialStore::Outcome CredentialStore::edit(const Change& change, QString* reason)
{
    // The lock keeps its place beside the name everyone uses; the file itself
    // is replaced where it really lies.
    const QString name = halvik::paths::credentialsYaml();
    const QString path = linkTarget(name);
    const auto fail = [&](const QString& why) {
        qCWarning(lcCredentials).noquote() << "credentials.yaml not written:" << why;
        if (reason)
            *reason = why;
        return Outcome::Failed;
    };

    try {
        QDir().mkpath(QFileInfo(name).absolutePath());
        // Against other copies of the tray. A folder where no lock file can be
        // made (read-only, full) is no reason not to try: the write then says
        // what is wrong.
        QLockFile lock(name + QStringLiteral(".lock"));
        if (!lock.tryLock(lockTimeoutMs) && lock.error() == QLockFile::LockFailedError)
            return fail(QCoreApplication::translate("CredentialStore",
                                                    "another copy of the program keeps it locked"));

        // A file this edit replaced, which a writer wrote into after it was
        // read: what that writer meant to keep is in it, not in the file now.
        std::unique_ptr<QFile> overtaken;
        for (int attempt = 0; attempt < maxEditAttempts; ++attempt) {
            // What the file holds now, read through a handle kept open: after
            // the rename it still shows whether anyone wrote into the old file.
            auto current = std::make_unique<QFile>(path);
            Snapshot seen;
            YAML::Node document;
            QString problem;
            Settled settled = settle(*current, &seen, &document, &problem);
            const bool merging = overtaken != nullptr;
            if (settled == Settled::Yes && merging) {
                Snapshot theirs;
                settled = settle(*overtaken, &theirs, &document, &problem);
                overtaken.reset();
            }
            switch (settled) {
            case Settled::Yes:
                break;
            case Settled::Unreadable:
                return fail(
                    QCoreApplication::translate("CredentialStore", "it cannot be read: %1").arg(problem));
            case Settled::Invalid:
                return fail(QCoreApplication::translate("CredentialStore",
                                                        "it is not valid YAML (%1); it was left as it is")
                                .arg(problem));
            case Settled::Moving:
                return fail(
                    QCoreApplication::translate("CredentialStore", "another program kept changing it"));
            }

            if (!isMap(document))
                document = migrateLegacy();
            // A merge writes even when the change itself finds nothing to do:
            // the file on disk lacks what the other writer added.
            if (!change(document) && !merging)
                return Outcome::Unchanged;
            if (!isMap(document) || !static_cast<const YAML::Node&>(document)["credentials"].IsDefined())
                return Outcome::Unchanged;

            QByteArray text;
            if (!rewrite(document, &text))
                return fail(QCoreApplication::translate(
                    "CredentialStore",
                    "the changed file would not read back the same; it was left as it is"));

            // The new text goes to a file of its own beside the old one, and
            // takes the name in one rename. Unbuffered: a failing write says
            // the system's reason.
            QFile file(QStringLiteral("%1.%2-%3.tmp")
                           .arg(path)
                           .arg(QCoreApplication::applicationPid())
                           .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
            // Gone on every way out but the rename.
            bool renamed = false;
            const auto removeTemporary = qScopeGuard([&file, &renamed] {
                if (!renamed)
                    file.remove();
            });
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
                return fail(file.errorString());
            // The file holds passwords: an existing file's permissions are
            // kept, a new one is for its owner only (as the temporary file is).
            if (seen.exists)
                file.setPermissions(QFile::permissions(path));
            else
                platform::restrictToOwner(file.fileName());
            // A short write (a full disk, a size limit) never replaces the
            // file; writing the rest makes the system say why it fell short.
            for (qint64 done = 0; done < text.size();) {
                const qint64 wrote = file.write(text.constData() + done, text.size() - done);
                if (wrote <= 0)
                    return fail(file.errorString());
                done += wrote;
            }
            // The data is on the disk before the check below, so that from the
            // check to the rename is a moment only: what another writer does in
            // that moment is lost.
            const char* syncProblem = nullptr;
            if (!platform::syncToDisk(file.handle(), &syncProblem))
                return fail(QString::fromLocal8Bit(syncProblem));
            file.close();
            if (!stillSame(path, seen)) {
                qCDebug(lcCredentials) << "credentials.yaml changed while it was edited; editing again";
                continue;
            }
            // Where a file held open cannot be replaced (Windows), the handle
            // goes first; a write into the old file in the moment of the
            // replace then goes unseen.
            if (!platform::canReplaceOpenFile())
                current->close();
            bool swapped = false;
            QString replaceProblem;
            if (!platform::replaceFile(file.fileName(), path, &swapped, &replaceProblem))
                return fail(replaceProblem);
            renamed = true;

            if (swapped) {
                // The file this edit replaced now sits under the temporary
                // name. Unless it is the very file that was read, another
                // writer renamed or wrote it in the moment since the check.
                auto replaced = std::make_unique<QFile>(file.fileName());
                Snapshot was;
                const bool readBack = platform::openRegularFile(*replaced, QIODevice::ReadOnly) ==
                                          platform::RegularOpen::Opened &&
                                      look(*replaced, &was);
                if (readBack && !(was == seen)) {
                    // Put that writer's file back at once, so that nobody
                    // reads this edit's text, which lacks what the writer
                    // added, and make the edit again on top of it.
                    bool swappedBack = false;
                    QString backProblem;
                    if (platform::replaceFile(file.fileName(), path, &swappedBack, &backProblem) &&
                        swappedBack) {
                        QFile::remove(file.fileName());
                        qCDebug(lcCredentials) << "credentials.yaml was replaced by another writer at the "
                                                  "same moment; editing again";
                        continue;
                    }
                    QFile::remove(file.fileName());
                    qCDebug(lcCredentials)
                        << "credentials.yaml was replaced by another writer at the same moment; merging";
                    overtaken = std::move(replaced);
                    continue;
                }
                QFile::remove(file.fileName());
                return Outcome::Written;
            }

            Snapshot after;
            if (seen.exists && current->isOpen() && (!look(*current, &after) || !(after == seen))) {
                qCDebug(lcCredentials)
                    << "credentials.yaml was written in place while it was replaced; merging";
                overtaken = std::move(current);
                continue;
            }
            return Outcome::Written;
        }
        return fail(QCoreApplication::translate("CredentialStore", "another program kept changing it"));
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}
