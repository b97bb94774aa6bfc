/*
 * Collects policy values from INI files, walking them from the highest rank to the lowest.
 * policyFiles() turns the XDG folder list into file names, and the reader takes each name from the
 * first file that has it. A file that is missing or cannot be read is passed over, so those ranked
 * below it still count.
 */
#include "platform/policy.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QVariant>

Q_LOGGING_CATEGORY(lcPolicyFiles, "halvik.policy")

namespace platform {

QStringList policyFiles()
{
    // The XDG base directory rules: a relative entry is ignored, and an unset
    // or empty variable means /etc/xdg.
    QStringList folders;
    const QStringList listed =
        qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& folder : listed) {
        // With "/a:b:/c" the folders are /a and /c; when no entry is absolute, /etc/xdg is used as
        // well.
        if (QFileInfo(folder).isAbsolute())
            folders << folder;
    }
    if (folders.isEmpty())
        folders << QStringLiteral("/etc/xdg");

    QStringList files;
    for (const QString& folder : folders)
        files << folder + QStringLiteral("/halvik/tray.conf");
    return files;
}

QMap<QString, PolicyValue> readPolicyValues(const QStringList& names)
{
    return readPolicyValues(names, policyFiles());
}

QMap<QString, PolicyValue> readPolicyValues(const QStringList& names, const QStringList& files)
{
    QMap<QString, PolicyValue> values;
    for (const QString& file : files) {
        if (!QFileInfo::exists(file))
            continue;
        const QSettings settings(file, QSettings::IniFormat);
        if (settings.status() != QSettings::NoError) {
            qCWarning(lcPolicyFiles) << "cannot read the policy file" << file;
            continue;
        }
        for (const QString& name : names) {
            // The first file to hold a name settles it, whatever the kind: a list there is kept as
            // Other and hides a plain text in a later file.
            if (values.contains(name) || !settings.contains(name))
                continue;
            const QVariant stored = settings.value(name);
            PolicyValue value;
            value.origin = file;
            // A value with an unquoted comma comes back as a list.
            if (stored.typeId() == QMetaType::QString) {
                value.kind = PolicyValue::Kind::Text;
                value.text = stored.toString();
            }
            values.insert(name, value);
        }
    }
    return values;
}

} // namespace platform
