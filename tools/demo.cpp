// Demo mode: a small local workspace server described by an accounts file. It
// speaks to the tray the way the real runner and agent do: asks for the
// password, signs in or refuses, lists the account's robots, connects the
// chosen one and then logs robot work until it is ended.
#include "app/paths.h"
#include "sim.h"
#include "worklines.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>

#include <yaml-cpp/yaml.h>

#include <memory>

namespace sim {

namespace {

// Filled by parseOptions. Once that has returned true, identity and workspace are both non-empty.
struct Options
{
    QString identity;
    QString workspace;
    bool remember = false;
    bool lock = false;
    bool doNotAttach = false;
    bool sendCrashDump = false;
};

// The answer of lookUp. The flags are separate so that runDemo can report an unknown workspace on
// its own, while an unknown user and a wrong password share one message.
struct Account
{
    QString workspaceName;
    QJsonArray robots;
    bool userKnown = false;
    bool passwordRight = false;
    bool workspaceKnown = false;
};

QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Builds one status line for the tray. The four standard members are inserted last, so they
// replace any of the same name in extra. JSON escapes line feeds inside strings, so even a message
// of several lines goes out as one line.
void say(const char* status, const char* level, const QString& msg, QJsonObject extra = {})
{
    extra.insert(QStringLiteral("time"), nowText());
    extra.insert(QStringLiteral("status"), QLatin1String(status));
    extra.insert(QStringLiteral("level"), QLatin1String(level));
    extra.insert(QStringLiteral("msg"), msg);
    writeOut(QJsonDocument(extra).toJson(QJsonDocument::Compact) + '\n');
}

// The environment wins over the accounts file, but only when it holds a whole number. With
// HALVIK_SIM_DELAY_MS=0 and delay_ms 200 the result is 0; with the variable unset it is 200, and
// with neither it is the fallback.
int intSetting(const char* variable, const QJsonObject& settings, const char* name, int fallback)
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue(variable, &ok);
    if (ok)
        return fromEnvironment;
    return settings.value(QLatin1String(name)).toInt(fallback);
}

// Same precedence as intSetting, but fractions are allowed. A result of 0 or less makes work wait
// without logging anything.
double rateSetting(const QJsonObject& settings)
{
    bool ok = false;
    const double fromEnvironment = qEnvironmentVariable("HALVIK_SIM_RATE").toDouble(&ok);
    return ok ? fromEnvironment : settings.value(QLatin1String("lines_per_second")).toDouble(3.0);
}

bool parseOptions(const QStringList& arguments, Options& options)
{
    // value(0) gives an empty string for an empty list, so a call without arguments is refused
    // here and not read out of range.
    if (arguments.value(0) != QLatin1String("connect"))
        return false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // The ++i steps over the value, so it is not parsed as an option itself. When -i or -w
        // comes last the bounds test fails, no later branch matches, and the result is false.
        if (argument == QLatin1String("-i") && i + 1 < arguments.size())
            options.identity = arguments.at(++i);
        else if (argument == QLatin1String("-w") && i + 1 < arguments.size())
            options.workspace = arguments.at(++i);
        else if (argument == QLatin1String("--stdin"))
            ;
        else if (argument == QLatin1String("--remember"))
            options.remember = true;
        else if (argument == QLatin1String("--lock"))
            options.lock = true;
        else if (argument == QLatin1String("-n"))
            options.doNotAttach = true;
        else if (argument == QLatin1String("-s"))
            options.sendCrashDump = true;
        else
            return false;
    }
    return !options.identity.isEmpty() && !options.workspace.isEmpty();
}

// An unreadable file or invalid JSON gives an empty object. The run then goes on with default
// settings, and lookUp finds no workspace.
QJsonObject loadAccounts()
{
    QString path = qEnvironmentVariable("HALVIK_SIM_ACCOUNTS");
    if (path.isEmpty())
        path = QCoreApplication::applicationDirPath() + QStringLiteral("/demo-accounts.json");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        writeErr("halvik simulator: cannot read accounts file " + QFile::encodeName(path) + '\n');
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

Account lookUp(const QJsonObject& accounts, const Options& options, const QString& password)
{
    Account account;
    for (const QJsonValue& ws : accounts.value(QLatin1String("workspaces")).toArray()) {
        const QJsonObject workspace = ws.toObject();
        // compare returns 0 for equal strings, so a non-zero result means another address, and the
        // entry is skipped.
        if (workspace.value(QLatin1String("address"))
                .toString()
                .compare(options.workspace, Qt::CaseInsensitive))
            continue;
        account.workspaceKnown = true;
        account.workspaceName = workspace.value(QLatin1String("name")).toString();
        account.robots = workspace.value(QLatin1String("robots")).toArray();
        for (const QJsonValue& u : workspace.value(QLatin1String("users")).toArray()) {
            const QJsonObject user = u.toObject();
            if (user.value(QLatin1String("identity"))
                    .toString()
                    .compare(options.identity, Qt::CaseInsensitive))
                continue;
            account.userKnown = true;
            // Unlike the identity, the password must match in case. The loop does not stop at a
            // match, so for an identity listed twice the last entry decides.
            account.passwordRight = user.value(QLatin1String("password")).toString() == password;
        }
    }
    return account;
}

// Records the workspace, and a connected robot, in credentials.yaml the way
// the runner does with "--remember". Members it does not know are kept.
void remember(const Options& options, const QString& password, const QString& robotId)
{
    // A run can come here twice: after sign-in with an empty robotId, which records the workspace
    // alone, and again once the robot is connected.
    const QString path = halvik::paths::credentialsYaml();
    try {
        YAML::Node document;
        const bool existed = QFileInfo::exists(path);
        if (existed) {
            QFile file(path);
            // An existing file that cannot be opened ends the attempt. Going on would replace its
            // contents with a document that holds only this workspace.
            if (!file.open(QIODevice::ReadOnly))
                return;
            document = YAML::Load(file.readAll().toStdString());
        }
        // A missing or empty file leaves a null node here. Each level is made a map before it is
        // indexed by key, and a value of another kind is replaced.
        if (!document.IsMap())
            document = YAML::Node(YAML::NodeType::Map);
        if (!document["credentials"].IsMap())
            document["credentials"] = YAML::Node(YAML::NodeType::Map);
        // A YAML::Node is a handle, not a copy: what is set through credentials and entry lands in
        // document, which is what gets written.
        YAML::Node credentials = document["credentials"];
        const std::string key = options.workspace.toStdString();
        if (!credentials[key].IsMap())
            credentials[key] = YAML::Node(YAML::NodeType::Map);
        YAML::Node entry = credentials[key];
        entry["identity"] = options.identity.toStdString();
        // Stored as base64 of the UTF-8 bytes, so "abc" becomes "YWJj".
        entry["password"] = password.toUtf8().toBase64().toStdString();
        entry["connected_at"] = QDateTime::currentDateTimeUtc()
                                    .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
                                    .toStdString();
        if (!entry["robots"].IsSequence())
            entry["robots"] = YAML::Node(YAML::NodeType::Sequence);
        if (!entry["vaults"].IsMap())
            entry["vaults"] = YAML::Node(YAML::NodeType::Map);
        if (!robotId.isEmpty()) {
            YAML::Node robots = entry["robots"];
            bool known = false;
            // An id already in the list is not added again, so reconnecting a robot does not make
            // the list grow.
            for (const YAML::Node& id : robots)
                known = known || (id.IsScalar() && id.Scalar() == robotId.toStdString());
            if (!known)
                robots.push_back(robotId.toStdString());
        }

        entry["robots"].SetStyle(YAML::EmitterStyle::Block);
        YAML::Emitter emitter;
        emitter << document;
        // QSaveFile puts its temporary file beside the target, so the directory has to exist
        // before open. The target is replaced only at commit; after a short write commit is
        // skipped and the old file stays.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return;
        // Only a new file is given owner-only access; an existing one keeps the permissions it
        // had.
        if (!existed)
            out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray text = QByteArray(emitter.c_str()) + '\n';
        if (out.write(text) == text.size())
            out.commit();
    } catch (const std::exception& e) {
        // YAML that does not parse ends up here before anything is written. The session carries on
        // after the warning.
        say("running", "warn",
            QStringLiteral("Credentials not remembered: %1").arg(QString::fromUtf8(e.what())));
    }
}

[[noreturn]] void work(double rate)
{
    if (rate <= 0)
        hang();
    worklines::Generator generator(static_cast<std::uint32_t>(QCoreApplication::applicationPid()));
    const double interval = 1000.0 / rate;
    for (;;) {
        // A little jitter, so several robots do not log in lockstep.
        const double jitter = 0.5 + QRandomGenerator::global()->generateDouble();
        // The factor runs from 0.5 to just under 1.5 and averages 1, so the asked rate holds over
        // time. At 3 lines a second the interval is about 333 ms and the waits lie between about
        // 166 and 500 ms.
        QThread::msleep(static_cast<unsigned long>(interval * jitter));
        std::string line;
        generator.appendLine(line, nowText().toStdString());
        writeOut(line);
    }
}

[[noreturn]] void idleAgent(const QString& workspaceName)
{
    say("started", "info", QStringLiteral("Agent ready for workspace %1").arg(workspaceName));
    for (;;) {
        QThread::sleep(15);
        say("running", "debug", QStringLiteral("Agent heartbeat: 0 pending tasks"));
    }
}

// Whether this pass is one of the first N counted (N from the variable),
// in the file HALVIK_SIM_COUNTER with the suffix (one byte per pass, shared
// by every simulator process). False when the variable is not set.
bool passCounted(const char* variable, const char* suffix)
{
    bool ok = false;
    const int first = qEnvironmentVariableIntValue(variable, &ok);
    const QString counter = qEnvironmentVariable("HALVIK_SIM_COUNTER");
    if (!ok || counter.isEmpty())
        return false;
    QFile file(counter + QLatin1String(suffix));
    if (!file.open(QIODevice::Append))
        return false;
    // Each counted pass adds its byte, even beyond the limit, and the file size is the number of
    // passes. With N = 2, sizes 1 and 2 give true, 3 and above false. The count outlives the
    // process, so a new series needs a new or removed file.
    file.write("x", 1);
    // Closed before the size is taken, so that the buffered byte is already in the file.
    file.close();
    return QFileInfo(file.fileName()).size() <= first;
}

} // namespace

// Returns the exit code: 2 for bad arguments, 0 when standard input ends at a prompt, 1 for a
// refusal or a lost connection. The other paths end in idleAgent or work, which do not return, so
// nothing follows the last call.
int runDemo(const QStringList& arguments)
{
    Options options;
    if (!parseOptions(arguments, options)) {
        writeErr("usage: " + programName().toLocal8Bit() +
                 " connect -i IDENTITY -w WORKSPACE --stdin [--remember] [--lock] [-n] [-s]\n");
        return 2;
    }
    const bool agent = programName().startsWith(QLatin1String("halvik-agent"));
    const QJsonObject accounts = loadAccounts();
    const QJsonObject settings = accounts.value(QLatin1String("settings")).toObject();
    const int delay = intSetting("HALVIK_SIM_DELAY_MS", settings, "delay_ms", 700);
    // The credentials file left as it is, whatever --remember says: tests
    // that the tray alone changes it.
    const bool keepFile = qEnvironmentVariableIsSet("HALVIK_SIM_KEEP_FILE");

    say("started", "info",
        QStringLiteral("%1 24.7.0 starting (pid %2)")
            .arg(agent ? QStringLiteral("Agent") : QStringLiteral("Runner"))
            .arg(QCoreApplication::applicationPid()));
    say("waiting_input", "info", QStringLiteral("Password"));
    const std::optional<std::string> passwordLine = readLine();
    if (!passwordLine)
        return 0;
    const QString password = QString::fromStdString(*passwordLine);

    say("connecting", "info",
        QStringLiteral("Signing in to %1 as %2").arg(options.workspace, options.identity));
    QThread::msleep(static_cast<unsigned long>(delay));
    // The first starts fail as when the network is not up yet: an error,
    // then the end, before any robot is listed.
    if (!agent && passCounted("HALVIK_SIM_FAIL_STARTS", ".starts")) {
        // Because !agent is tested first, an agent's start adds nothing to the counter, and the
        // limit applies to runner starts alone.
        say("error", "error",
            QStringLiteral("dial tcp: lookup %1: network is unreachable").arg(options.workspace));
        return 1;
    }
    const Account account = lookUp(accounts, options, password);
    if (!account.workspaceKnown) {
        say("connecting", "error", QStringLiteral("Workspace %1 not found").arg(options.workspace));
        return 1;
    }
    if (!account.userKnown || !account.passwordRight) {
        say("connecting", "error", QStringLiteral("Sign-in refused: wrong e-mail or password"));
        return 1;
    }
    say("logged_in", "info", QStringLiteral("Signed in"),
        {{QStringLiteral("workspace"), account.workspaceName}});
    // Done before the robot is chosen, so the workspace is remembered even if no robot is ever
    // picked.
    if (options.remember && !keepFile)
        remember(options, password, QString());
    // idleAgent does not return, so everything below is for the runner.
    if (agent)
        idleAgent(account.workspaceName);

    QJsonObject robot;
    // An unknown id gives an error and the list is sent again. With no robots in the account, the
    // loop goes on until standard input ends.
    while (robot.isEmpty()) {
        say("waiting_selection", "info", QStringLiteral("Choose a robot"),
            {{QStringLiteral("items"), account.robots}});
        const std::optional<std::string> choice = readLine();
        if (!choice)
            return 0;
        const QString id = QString::fromStdString(*choice).trimmed();
        for (const QJsonValue& r : account.robots) {
            if (r.toObject().value(QLatin1String("id")).toString() == id)
                robot = r.toObject();
        }
        if (robot.isEmpty())
            say("error", "error", QStringLiteral("No robot with id '%1' in this workspace").arg(id));
    }
    const QString robotId = robot.value(QLatin1String("id")).toString();
    const QString robotName = robot.value(QLatin1String("name")).toString();

    // One connection per robot: a second runner for the same robot is turned
    // away, as the server would.
    QDir().mkpath(QDir::tempPath() + QStringLiteral("/halvik-sim-locks"));
    // Has to live as long as the connection. The return after a lost connection destroys it and
    // frees the robot for the next run. A process killed in work leaves the lock file behind, but
    // QLockFile recognises a lock whose process is gone as stale.
    auto connection = std::make_unique<QLockFile>(
        QDir::tempPath() + QStringLiteral("/halvik-sim-locks/") +
        halvik::paths::safeComponent(options.workspace + QLatin1Char('_') + robotId) +
        QStringLiteral(".lock"));
    // A timeout of 0 means one try without waiting, so the second runner is told at once.
    if (!connection->tryLock(0)) {
        say("already_connected", "error", QStringLiteral("Robot %1 is already connected").arg(robotName));
        return 1;
    }

    say("connecting", "info", QStringLiteral("Connecting robot %1").arg(robotName));
    QThread::msleep(static_cast<unsigned long>(delay));
    say("connected", "info", QStringLiteral("Robot %1 connected").arg(robotName));
    if (options.remember && !keepFile)
        remember(options, password, robotId);
    if (options.lock)
        say("running", "info",
            QStringLiteral("Lock mode is on: the robot keeps the workstation locked while it works"));
    say("running", "info",
        options.doNotAttach ? QStringLiteral("Designer attach is off")
                            : QStringLiteral("Designer may attach"));
    if (options.sendCrashDump)
        say("running", "info", QStringLiteral("Crash dump reports will be sent"));
    // A connection that is lost a while after it was made, every time or
    // the first times only.
    const int endAfter = qEnvironmentVariableIntValue("HALVIK_SIM_END_AFTER_MS");
    // endAfter is 0 when its variable is unset, and it is tested first, so such runs are not
    // counted. Without HALVIK_SIM_END_TIMES every connection ends; with a value of 2, the first
    // two end and the third goes on to work.
    if (endAfter > 0 && (!qEnvironmentVariableIsSet("HALVIK_SIM_END_TIMES") ||
                         passCounted("HALVIK_SIM_END_TIMES", ".ends"))) {
        QThread::msleep(static_cast<unsigned long>(endAfter));
        say("error", "error", QStringLiteral("Connection to the workspace lost"));
        return 1;
    }
    work(rateSetting(settings));
}

} // namespace sim
