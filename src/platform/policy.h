#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Where an administrator presets the tray program for every user of a
// machine. On Windows: the values of the key SOFTWARE\Policies\Halvik\Tray,
// under HKEY_LOCAL_MACHINE first and HKEY_CURRENT_USER second (machine policy
// wins, as Group Policy has it). Elsewhere: the file halvik/tray.conf in the
// XDG configuration folders ($XDG_CONFIG_DIRS, /etc/xdg when unset), the first
// folder in the list winning. The user's own configuration folder is not one
// of them: a user cannot set a policy.
namespace platform {

// One stored value, as its store holds it: what it means is decided above
// this seam.
struct PolicyValue
{
    enum class Kind
    {
        Text,   // REG_SZ / REG_EXPAND_SZ, or a plain value of the file
        Number, // REG_DWORD
        Other,  // any other registry type, or a list in the file
    };
    Kind kind = Kind::Other;
    QString text;
    quint32 number = 0;
    // Where it was found, for the log: a registry path or a file name.
    QString origin;
};

// The values named in `names` that the policy stores, each from the
// source that ranks highest. Names absent from every source are absent here.
QMap<QString, PolicyValue> readPolicyValues(const QStringList& names);

#ifdef Q_OS_WIN
// The key read under both roots: "SOFTWARE\Policies\Halvik\Tray".
QString policyKey();

// readPolicyValues() on another key under the same two roots.
QMap<QString, PolicyValue> readPolicyValues(const QStringList& names, const QString& key);
#else
// The files read, highest rank first (whether they exist or not).
QStringList policyFiles();

// readPolicyValues() on other files, highest rank first.
QMap<QString, PolicyValue> readPolicyValues(const QStringList& names, const QStringList& files);
#endif

} // namespace platform
