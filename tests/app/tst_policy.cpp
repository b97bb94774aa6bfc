/*
 * Checks how stored administrator settings turn into the program's policy, and that the Group
 * Policy template files name the same values as the program reads. The policy tests write raw
 * values into a PolicyStores, read them back through platform::readPolicyValues, pass them to
 * halvik::policy::interpret and compare the resulting Policy with what they expect. A message
 * handler installed before the first test gathers the policy category's warnings in a list that
 * init empties, so a test can count its own. The template test uses no store: it parses the ADMX
 * and ADML files into two small structures and compares those.
 */
#include "app/policy.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <optional>

using halvik::policy::Policy;
using platform::PolicyValue;

namespace {

// The warnings of the policy's logging category since the last reset.
QStringList policyWarnings;
QtMessageHandler previousHandler = nullptr;

// Hands every message on to the handler it replaced, so the test log still shows what is counted
// here. Other levels and other categories pass through without being counted.
void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The category is a plain C string: the QByteArray makes this a comparison of characters, not
    // of pointers, and the null test must come before it.
    if (type == QtWarningMsg && context.category && QByteArray(context.category) == "halvik.policy")
        policyWarnings << message;
    previousHandler(type, context, message);
}

// The two stores of the policy, in places of the test's own, written as an
// administrator writes them. Rank 0 is the one that wins: on Windows the
// machine's key (HKEY_LOCAL_MACHINE), then the user's; elsewhere the first
// and the second XDG configuration folder. A stored value is given as
// "dword:N" (a REG_DWORD; a bare number in the file), "sz:TEXT" (a REG_SZ;
// the text in the file) or "other" (REG_BINARY; a list in the file).
class PolicyStores
{
public:
    // The process id keeps two test runs at the same time out of each other's key: process 4711
    // writes below TrayTest4711. Elsewhere the temporary folder is unique by itself.
    PolicyStores()
    {
#ifdef Q_OS_WIN
        key = QStringLiteral("SOFTWARE\\Policies\\Halvik\\TrayTest%1").arg(GetCurrentProcessId());
#endif
    }

    // Clears both roots, since write may have created the key in either. A failed QVERIFY leaves
    // the test by a plain return, so this still runs then. Elsewhere QTemporaryDir deletes its
    // folder itself.
    ~PolicyStores()
    {
#ifdef Q_OS_WIN
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            RegDeleteTreeW(root, key.toStdWString().c_str());
#endif
    }

    // Stores one value at rank 0 or 1 and returns false when a step fails, so callers wrap it in
    // QVERIFY. With "dword:1" the value becomes the number 1 in the registry, or the line name=1
    // in the file.
    bool write(int rank, const QString& name, const QString& stored)
    {
#ifdef Q_OS_WIN
        HKEY root = rank == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        HKEY handle = nullptr;
        // Opens the key if it is already there, so one store can take several values. The 64-bit
        // view is named so that a 32-bit build writes to the same place. Under HKEY_LOCAL_MACHINE
        // this needs administrator rights; without them write returns false and the test fails.
        if (RegCreateKeyExW(root, key.toStdWString().c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                            nullptr, &handle, nullptr) != ERROR_SUCCESS)
            return false;
        const std::wstring wname = name.toStdWString();
        LONG result;
        if (stored.startsWith(QLatin1String("dword:"))) {
            const DWORD number = stored.mid(6).toUInt();
            result = RegSetValueExW(handle, wname.c_str(), 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&number), sizeof number);
        } else if (stored.startsWith(QLatin1String("sz:"))) {
            const std::wstring text = stored.mid(3).toStdWString();
            // The size of a REG_SZ is in bytes and includes the closing null: "corp" takes (4 + 1)
            // * 2 = 10 bytes.
            result =
                RegSetValueExW(handle, wname.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               DWORD((text.size() + 1) * sizeof(wchar_t)));
        } else {
            const BYTE bytes[] = {1, 0};
            result = RegSetValueExW(handle, wname.c_str(), 0, REG_BINARY, bytes, sizeof bytes);
        }
        // The outcome is kept in result until here, so the handle is closed whether or not the
        // value could be set.
        RegCloseKey(handle);
        return result == ERROR_SUCCESS;
#else
        QString line = name + QLatin1Char('=');
        if (stored.startsWith(QLatin1String("dword:")))
            line += stored.mid(6);
        else if (stored.startsWith(QLatin1String("sz:")))
            line += stored.mid(3);
        else
            line += QStringLiteral("on, off");
        const QString file = files().at(rank);
        if (!QDir().mkpath(QFileInfo(file).absolutePath()))
            return false;
        QFile out(file);
        // Appending keeps the lines of earlier calls, as when ranks stores two values at rank 0.
        // mkpath above also succeeds when the folder exists already.
        return out.open(QIODevice::Append) && out.write(line.toUtf8() + '\n') > 0;
#endif
    }

    // Reads the values through the same platform function on both systems, but from the test's own
    // key or files, so policies set on the machine do not disturb the results.
    QMap<QString, PolicyValue> read() const
    {
#ifdef Q_OS_WIN
        return platform::readPolicyValues(halvik::policy::valueNames(), key);
#else
        return platform::readPolicyValues(halvik::policy::valueNames(), files());
#endif
    }

private:
#ifdef Q_OS_WIN
    QString key;
#else
    // The order is the rank: write picks its file with at(rank), and read hands over the same
    // list, so the winning file must stay first.
    QStringList files() const
    {
        return {folder.filePath(QStringLiteral("first/halvik/tray.conf")),
                folder.filePath(QStringLiteral("second/halvik/tray.conf"))};
    }
    QTemporaryDir folder;
#endif
};

// What a stored switch means: absent, on, off, or malformed (nullopt with a
// warning).
struct Meaning
{
    const char* stored; // "" for absent
    std::optional<bool> value;
    // Tells a malformed value from an absent one, as both have nullopt as their value. It also
    // serves as the number of warnings expected, 0 or 1.
    bool malformed;
};

// A switch takes 0 or 1 as a number, or a word such as true or off, with blanks around it ignored.
// "sz:" is a stored empty text and malformed, while "" means that nothing is stored at all.
const Meaning switchMeanings[] = {
    {"", std::nullopt, false},       {"dword:1", true, false},       {"dword:0", false, false},
    {"dword:2", std::nullopt, true}, {"sz:true", true, false},       {"sz:off", false, false},
    {"sz: 1 ", true, false},         {"sz:yes", std::nullopt, true}, {"sz:", std::nullopt, true},
    {"other", std::nullopt, true},
};

} // namespace

class TestPolicy : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests, and keeps the handler that was active until then for
    // collectWarnings to call.
    void initTestCase() { previousHandler = qInstallMessageHandler(collectWarnings); }

    // QtTest calls this before each data row too, so a row does not count the warnings of the one
    // before.
    void init() { policyWarnings.clear(); }

    // Each switch, stored or not, well-formed or not, against the user's own
    // choice (or none) and the program's default.
    void switches_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("user"); // -1: the user chose nothing
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<int>("warnings");

        const struct
        {
            const QString& name;
            bool fallback;
        } switches[] = {{halvik::policy::autoStartName, false}, {halvik::policy::notificationsName, true}};
        // Two switches, ten meanings and three user choices make 60 rows.
        for (const auto& s : switches) {
            for (const Meaning& m : switchMeanings) {
                for (int user : {-1, 0, 1}) {
                    const std::optional<bool> chosen =
                        user < 0 ? std::nullopt : std::optional<bool>(user == 1);
                    // The policy comes first, then the user's choice, then the default. A stored
                    // "dword:0" with user 1 gives false; a malformed "sz:yes" with user 0 also
                    // gives false, from the user; with user -1 it gives the default, true for
                    // notifications.
                    const bool expected = m.value ? *m.value : chosen ? *chosen : s.fallback;
                    QTest::addRow("%s %s, user %d", qPrintable(s.name), *m.stored ? m.stored : "absent", user)
                        << s.name << QString::fromLatin1(m.stored) << user << m.value.has_value() << expected
                        << int(m.malformed);
                }
            }
        }
    }

    void switches()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        QFETCH(int, user);
        QFETCH(bool, locked);
        QFETCH(bool, expected);
        QFETCH(int, warnings);

        PolicyStores stores;
        // Only the absent case skips the write: "sz:" is not an empty string here, so the empty
        // text does get stored.
        if (!stored.isEmpty())
            QVERIFY(stores.write(0, name, stored));
        const Policy policy = halvik::policy::interpret(stores.read());
        const std::optional<bool> value =
            name == halvik::policy::autoStartName ? policy.autoStart : policy.notifications;
        const std::optional<bool> chosen = user < 0 ? std::nullopt : std::optional<bool>(user == 1);
        // Must agree with the fallback column in switches_data: true for notifications, false for
        // auto-start.
        const bool fallback = name == halvik::policy::notificationsName;

        // A switch is locked when the policy gives it a value, be it true or false. A malformed
        // value does not lock it.
        QCOMPARE(value.has_value(), locked);
        QCOMPARE(halvik::policy::resolve(value, chosen, fallback), expected);
        QCOMPARE(policyWarnings.size(), warnings);
        // One value's trouble touches no other.
        QVERIFY(!policy.serviceDomain);
        // The test is for an empty optional, not for a switch that is off: a stored false would
        // fail here too.
        QVERIFY(!(name == halvik::policy::autoStartName ? policy.notifications : policy.autoStart));
    }

    // The domain suffix has no user value: the policy's or the build's.
    void serviceDomain_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("warnings");

        // The build's own domain is what each absent or malformed row falls back to. Malformed
        // rows expect one warning, the absent row none.
        const QString builtIn = QStringLiteral(HALVIK_SERVICE_DOMAIN);
        QTest::newRow("absent") << QString() << builtIn << 0;
        QTest::newRow("set") << "sz:corp.example"
                             << "corp.example" << 0;
        QTest::newRow("one label") << "sz:corp"
                                   << "corp" << 0;
        QTest::newRow("blanks around") << "sz:  corp.example "
                                       << "corp.example" << 0;
        QTest::newRow("empty") << "sz:" << builtIn << 1;
        QTest::newRow("leading dot") << "sz:.corp.example" << builtIn << 1;
        QTest::newRow("trailing dot") << "sz:corp.example." << builtIn << 1;
        QTest::newRow("empty label") << "sz:corp..example" << builtIn << 1;
        QTest::newRow("starts with a digit") << "sz:1corp.example" << builtIn << 1;
        QTest::newRow("a blank inside") << "sz:corp example" << builtIn << 1;
        QTest::newRow("a path") << "sz:corp.example/x" << builtIn << 1;
        // The 101 letters would form a proper label, so it is the length alone that makes this
        // value malformed.
        QTest::newRow("too long") << "sz:" + QString(101, QLatin1Char('a')) << builtIn << 1;
        QTest::newRow("a number") << "dword:1" << builtIn << 1;
        QTest::newRow("another type") << "other" << builtIn << 1;
    }

    void serviceDomain()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QFETCH(int, warnings);

        PolicyStores stores;
        if (!stored.isEmpty())
            QVERIFY(stores.write(0, halvik::policy::serviceDomainName, stored));
        const Policy policy = halvik::policy::interpret(stores.read());
        QCOMPARE(policy.serviceDomain.value_or(QStringLiteral(HALVIK_SERVICE_DOMAIN)), expected);
        QCOMPARE(policyWarnings.size(), warnings);
    }

    // The machine's store over the user's (the first folder over the second),
    // value by value.
    void ranks()
    {
        PolicyStores stores;
        QVERIFY(stores.write(0, halvik::policy::serviceDomainName, QStringLiteral("sz:machine.example")));
        QVERIFY(stores.write(1, halvik::policy::serviceDomainName, QStringLiteral("sz:user.example")));
        // Only the second store holds this value, so it shows that the first store wins value by
        // value and does not hide the second as a whole.
        QVERIFY(stores.write(1, halvik::policy::autoStartName, QStringLiteral("dword:1")));
        QVERIFY(stores.write(0, halvik::policy::notificationsName, QStringLiteral("dword:7")));
        QVERIFY(stores.write(1, halvik::policy::notificationsName, QStringLiteral("dword:1")));

        const Policy policy = halvik::policy::interpret(stores.read());
        QCOMPARE(policy.serviceDomain, std::optional<QString>(QStringLiteral("machine.example")));
        QCOMPARE(policy.autoStart, std::optional<bool>(true));
        // The winning store's value is malformed: ignored, the user's store
        // does not step in for the machine's.
        QCOMPARE(policy.notifications, std::nullopt);
        // The one warning is for the 7 in the first store. The well-formed values raise none, nor
        // does the 1 that was passed over in the second store.
        QCOMPARE(policyWarnings.size(), 1);
        QVERIFY2(policyWarnings.first().contains(QLatin1String("Notifications")),
                 qPrintable(policyWarnings.first()));
    }

#ifndef Q_OS_WIN
    void configurationFolders_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("unset") << QByteArray() << QStringList{"/etc/xdg/halvik/tray.conf"};
        QTest::newRow("two") << QByteArray("/opt/corp/xdg:/etc/xdg")
                             << QStringList{"/opt/corp/xdg/halvik/tray.conf", "/etc/xdg/halvik/tray.conf"};
        // The variable splits at its colons into "corp", "", "/opt/xdg" and "". Only the absolute
        // one counts; if none is left, as in the next row, /etc/xdg takes its place.
        QTest::newRow("relative and empty entries left out")
            << QByteArray("corp::/opt/xdg:") << QStringList{"/opt/xdg/halvik/tray.conf"};
        QTest::newRow("only relative") << QByteArray("corp") << QStringList{"/etc/xdg/halvik/tray.conf"};
    }

    void configurationFolders()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QStringList, files);
        const QByteArray saved = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_DIRS", variable);
        const QStringList found = platform::policyFiles();
        // The old value goes back before the comparison, because a failing QCOMPARE returns and
        // would leave the changed variable to later tests.
        qputenv("XDG_CONFIG_DIRS", saved);
        QCOMPARE(found, files);
    }
#endif

    // The Group Policy template: the structure the ADMX schema gives it, its
    // two languages complete, and exactly the values the program reads.
    void groupPolicyTemplate()
    {
        const QString folder = testenv::sourceDir() + QStringLiteral("/packaging/windows/policy/");
        QFile admx(folder + QStringLiteral("halvik.admx"));
        QVERIFY2(admx.open(QIODevice::ReadOnly), qPrintable(admx.fileName()));
        const Template t = readAdmx(&admx);
        QVERIFY2(t.error.isEmpty(), qPrintable(t.error));

        // Being a set, keys holds one entry however many policies name the same key. A second,
        // different key makes the comparison fail.
        QCOMPARE(t.keys, QSet<QString>{QStringLiteral("SOFTWARE\\Policies\\Halvik\\Tray")});
        QStringList read = halvik::policy::valueNames();
        // Both lists are sorted, as the order in the template does not matter. They stay lists,
        // not sets, so a value name written twice in the template fails as well.
        QStringList written = t.valueNames;
        read.sort();
        written.sort();
        QCOMPARE(written, read);

        for (const char* language : {"en-US", "de-DE"}) {
            QFile adml(folder + QLatin1String(language) + QStringLiteral("/halvik.adml"));
            QVERIFY2(adml.open(QIODevice::ReadOnly), qPrintable(adml.fileName()));
            const Resources r = readAdml(&adml);
            QVERIFY2(r.error.isEmpty(), qPrintable(language + (": " + r.error)));
            // Checked in one direction only: a string that the template refers to must exist in
            // each language, but a language file may hold further strings.
            for (const QString& id : t.strings)
                QVERIFY2(r.strings.contains(id),
                         qPrintable(QStringLiteral("%1: no string %2").arg(language, id)));
            for (auto it = t.presentations.cbegin(); it != t.presentations.cend(); ++it) {
                QVERIFY2(r.presentations.contains(it.key()),
                         qPrintable(QStringLiteral("%1: no presentation %2").arg(language, it.key())));
                // Here the sets must be equal: an element without its control in the language file
                // fails, and so does a control that refers to no element.
                QCOMPARE(r.presentations.value(it.key()), it.value());
            }
        }
    }

private:
    // What readAdmx gathers. A non-empty error means that reading stopped early or a final check
    // failed, so it has to be tested before the other fields are used.
    struct Template
    {
        QString error;
        QSet<QString> keys;
        QStringList valueNames;
        QSet<QString> strings;
        QMap<QString, QSet<QString>> presentations; // id: element ids
    };

    struct Resources
    {
        QString error;
        QSet<QString> strings;
        QMap<QString, QSet<QString>> presentations; // id: refIds
    };

    // Returns the id inside a reference of the given kind, or an empty string for any other text.
    // "$(string.Tray_Help)" gives "Tray_Help" for the kind "string" and nothing for
    // "presentation".
    static QString reference(const QString& value, const QString& kind)
    {
        static const QRegularExpression pattern(
            QStringLiteral("^\\$\\((string|presentation)\\.([A-Za-z0-9_]+)\\)$"));
        const QRegularExpressionMatch m = pattern.match(value);
        return m.hasMatch() && m.captured(1) == kind ? m.captured(2) : QString();
    }

    // Reads the template in one pass, noting names and references as they come; references are
    // settled after the loop, since a name may be defined after its use. This function and its
    // companions stand outside the slots section, so QtTest does not run them as tests.
    static Template readAdmx(QIODevice* file)
    {
        static const QString ns =
            QStringLiteral("http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions");
        static const QSet<QString> classes = {"Machine", "User", "Both"};
        Template t;
        QXmlStreamReader xml(file);
        QSet<QString> categories, categoryRefs, supported, supportedRefs, sections;
        QString currentPresentation;
        while (!xml.atEnd() && t.error.isEmpty()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) {
                // The presentation belongs to one policy. Forgetting it at the end tag keeps the
                // elements of a following policy without one from being filed under it.
                if (xml.isEndElement() && xml.name() == QLatin1String("policy"))
                    currentPresentation.clear();
                continue;
            }
            const QXmlStreamAttributes a = xml.attributes();
            // The view points into the reader's own data and is good only until the next readNext,
            // so whatever is kept is copied with toString.
            const QStringView name = xml.name();
            if (xml.namespaceUri() != ns)
                t.error = QStringLiteral("element %1 outside the PolicyDefinitions namespace").arg(name);
            else if (name == QLatin1String("policyDefinitions")) {
                if (!a.hasAttribute("revision") || !a.hasAttribute("schemaVersion"))
                    t.error = QStringLiteral("policyDefinitions needs revision and schemaVersion");
            } else if (name == QLatin1String("supportedOn") && a.hasAttribute("ref")) {
                // With a ref, supportedOn is a policy's reference to a definition; without one it
                // is the section that holds the definitions. This branch must therefore come
                // before the one for sections.
                supportedRefs << a.value("ref").toString();
            } else if (name == QLatin1String("policyNamespaces") || name == QLatin1String("resources") ||
                       name == QLatin1String("categories") || name == QLatin1String("policies") ||
                       name == QLatin1String("supportedOn")) {
                sections << name.toString();
            } else if (name == QLatin1String("target")) {
                if (a.value("prefix").isEmpty() || a.value("namespace").isEmpty())
                    t.error = QStringLiteral("target needs prefix and namespace");
            } else if (name == QLatin1String("category")) {
                categories << a.value("name").toString();
                t.strings << reference(a.value("displayName").toString(), "string");
            } else if (name == QLatin1String("parentCategory")) {
                categoryRefs << a.value("ref").toString();
            } else if (name == QLatin1String("definition")) {
                supported << a.value("name").toString();
                t.strings << reference(a.value("displayName").toString(), "string");
            } else if (name == QLatin1String("policy")) {
                // A missing attribute reads as empty, so both are refused alike. If several are
                // missing, the last one in the list is reported.
                for (const char* required : {"name", "class", "displayName", "explainText", "key"})
                    if (a.value(required).isEmpty())
                        t.error = QStringLiteral("a policy without %1").arg(required);
                if (!classes.contains(a.value("class").toString()))
                    t.error = QStringLiteral("policy class %1").arg(a.value("class"));
                t.keys << a.value("key").toString();
                if (a.hasAttribute("valueName"))
                    t.valueNames << a.value("valueName").toString();
                for (const char* text : {"displayName", "explainText"}) {
                    const QString id = reference(a.value(text).toString(), "string");
                    if (id.isEmpty())
                        t.error =
                            QStringLiteral("policy %1: %2 is no string reference").arg(a.value("name"), text);
                    t.strings << id;
                }
                if (a.hasAttribute("presentation")) {
                    currentPresentation = reference(a.value("presentation").toString(), "presentation");
                    if (currentPresentation.isEmpty())
                        t.error = QStringLiteral("policy %1: bad presentation").arg(a.value("name"));
                    // The bare subscript creates an entry with an empty set, so that a
                    // presentation without any elements is still looked for in the language files.
                    t.presentations[currentPresentation];
                }
            } else if (name == QLatin1String("text") || name == QLatin1String("decimal") ||
                       name == QLatin1String("boolean") || name == QLatin1String("enum")) {
                // An element of a policy's elements, or a value of enabledValue.
                if (a.hasAttribute("id")) {
                    if (currentPresentation.isEmpty())
                        t.error = QStringLiteral("element %1 without a presentation").arg(a.value("id"));
                    t.presentations[currentPresentation] << a.value("id").toString();
                    if (a.hasAttribute("key"))
                        t.keys << a.value("key").toString();
                    // An element with an id stores a value of its own, so its value name joins the
                    // list beside those of the policies.
                    t.valueNames << a.value("valueName").toString();
                }
            }
        }
        // An XML error also ends the loop, because atEnd turns true. It is reported only if no
        // fault in the structure was found before it.
        if (t.error.isEmpty() && xml.hasError())
            t.error = xml.errorString();
        for (const char* section : {"policyNamespaces", "resources", "categories", "policies"})
            if (t.error.isEmpty() && !sections.contains(QLatin1String(section)))
                t.error = QStringLiteral("no %1").arg(section);
        // The set difference leaves the parent categories that the file does not define itself:
        // {A, B} - {A} leaves B, an error.
        if (t.error.isEmpty() && !(categoryRefs - categories).isEmpty())
            t.error = QStringLiteral("unknown category");
        // A reference with a colon names a definition in another file by its prefix and cannot be
        // looked up here, so only names without one are checked.
        for (const QString& ref : supportedRefs)
            if (t.error.isEmpty() && !ref.isEmpty() && !ref.contains(QLatin1Char(':')) &&
                !supported.contains(ref))
                t.error = QStringLiteral("unknown supportedOn %1").arg(ref);
        // A display name that is no reference added an empty id above. It is dropped so that the
        // language files are not searched for it.
        t.strings.remove(QString());
        return t;
    }

    // Reads one language file. A presentation element creates its entry and becomes the current
    // one, and each refId that follows is filed under it until the next presentation begins.
    static Resources readAdml(QIODevice* file)
    {
        static const QString ns =
            QStringLiteral("http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions");
        Resources r;
        QXmlStreamReader xml(file);
        QString presentation;
        bool root = false;
        while (!xml.atEnd() && r.error.isEmpty()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            const QStringView name = xml.name();
            if (xml.namespaceUri() != ns)
                r.error = QStringLiteral("element %1 outside the PolicyDefinitions namespace").arg(name);
            else if (name == QLatin1String("policyDefinitionResources"))
                root = a.hasAttribute("revision") && a.hasAttribute("schemaVersion");
            else if (name == QLatin1String("string"))
                r.strings << a.value("id").toString();
            else if (name == QLatin1String("presentation"))
                r.presentations[presentation = a.value("id").toString()];
            else if (a.hasAttribute("refId"))
                r.presentations[presentation] << a.value("refId").toString();
        }
        if (r.error.isEmpty() && xml.hasError())
            r.error = xml.errorString();
        // The flag is set by the root element only if both attributes are there, so a missing root
        // and an incomplete one give the same error.
        if (r.error.isEmpty() && !root)
            r.error = QStringLiteral("no policyDefinitionResources with revision and schemaVersion");
        return r;
    }
};

// The class has Q_OBJECT but is defined in a .cpp file, so moc's output for it is included below,
// after the class.
HALVIK_TEST_GUILESS_MAIN(TestPolicy)
#include "tst_policy.moc"
