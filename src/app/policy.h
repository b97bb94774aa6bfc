#pragma once

#include "platform/policy.h"

#include <QString>
#include <QStringList>

#include <optional>

// The settings an administrator presets for every user of a machine (see
// platform/policy.h for where they are stored). A value the policy sets is
// the program's value, whatever the user chose; a value it does not set is
// the user's. A malformed value counts as not set, with one warning.
namespace halvik::policy {

// The value names, as the registry and the file spell them.
inline const QString serviceDomainName = QStringLiteral("ServiceDomain");
inline const QString autoStartName = QStringLiteral("AutoStart");
inline const QString notificationsName = QStringLiteral("Notifications");

// Every name the program reads: the Group Policy template holds these and no
// other.
QStringList valueNames();

struct Policy
{
    // The workspace service's domain suffix ("corp.example").
    std::optional<QString> serviceDomain;
    // Start at logon: registered (true) or not (false).
    std::optional<bool> autoStart;
    // Whether the tray shows notifications.
    std::optional<bool> notifications;
};

// Makes a policy of stored values. Text must be a domain name for
// ServiceDomain; the switches take the number 0 or 1 (REG_DWORD) or the text
// "0", "1", "false", "true", "off" or "on".
Policy interpret(const QMap<QString, platform::PolicyValue>& values);

// The machine's policy, read from the system at the first call and kept for
// the rest of the run.
const Policy& current();

// A switch as the program uses it: the policy's value when it sets one,
// otherwise the user's, otherwise `fallback`.
bool resolve(std::optional<bool> policy, std::optional<bool> user, bool fallback);

} // namespace halvik::policy
