/*
 * Collects policy values from one registry key under two roots, machine before user. Each root's
 * key is opened for querying, asked for the names not yet found, and closed again; readValue()
 * turns the raw bytes into text or a number according to the stored type. A root where the key
 * does not open adds nothing.
 */
#include "platform/policy.h"

#include <QLoggingCategory>

#include <windows.h>

Q_LOGGING_CATEGORY(lcPolicyRegistry, "halvik.policy")

namespace platform {

namespace {

// Reads one value of an open key; false when the key has no such value.
bool readValue(HKEY key, const QString& name, PolicyValue* value)
{
    const std::wstring wname = name.toStdWString();
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    // Two spare zero characters follow the data, so a REG_DWORD stored with no bytes at all still
    // leaves four bytes to read, giving 0. The second query is told the size without them; a value
    // that has grown since the first query fails there and counts as absent.
    QByteArray data(int(size) + 2 * int(sizeof(wchar_t)), '\0');
    if (RegQueryValueExW(key, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return false;

    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        // The stored data may or may not end in a null character.
        value->kind = PolicyValue::Kind::Text;
        // The size is in bytes: "on" stored with its null character takes 6, which makes 3
        // characters, cut to 2 below. References such as %PATH% in a REG_EXPAND_SZ stay as
        // written.
        value->text = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(data.constData()),
                                              int(size / sizeof(wchar_t)));
        const int end = value->text.indexOf(QChar(0));
        if (end >= 0)
            value->text.truncate(end);
        break;
    }
    case REG_DWORD:
        value->kind = PolicyValue::Kind::Number;
        value->number = *reinterpret_cast<const DWORD*>(data.constData());
        break;
    default:
        value->kind = PolicyValue::Kind::Other;
        break;
    }
    return true;
}

} // namespace

QString policyKey()
{
    return QStringLiteral("SOFTWARE\\Policies\\Halvik\\Tray");
}

QMap<QString, PolicyValue> readPolicyValues(const QStringList& names)
{
    return readPolicyValues(names, policyKey());
}

QMap<QString, PolicyValue> readPolicyValues(const QStringList& names, const QString& subKey)
{
    const std::wstring wkey = subKey.toStdWString();
    const struct
    {
        HKEY root;
        const char* label;
    } roots[] = {{HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"}, {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"}};

    QMap<QString, PolicyValue> values;
    for (const auto& root : roots) {
        HKEY key = nullptr;
        // The 64-bit view, where a 64-bit installer and Group Policy write.
        if (RegOpenKeyExW(root.root, wkey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) !=
            ERROR_SUCCESS)
            continue;
        for (const QString& name : names) {
            // A name found under HKEY_LOCAL_MACHINE is not looked up again, even when its type
            // made it Other.
            if (values.contains(name))
                continue;
            PolicyValue value;
            if (readValue(key, name, &value)) {
                value.origin =
                    QString::fromLatin1(root.label) + QLatin1Char('\\') + subKey + QLatin1Char('\\') + name;
                values.insert(name, value);
            }
        }
        RegCloseKey(key);
    }
    if (!values.isEmpty())
        qCDebug(lcPolicyRegistry) << "policy values:" << values.keys();
    return values;
}

} // namespace platform
