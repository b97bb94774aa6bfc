/*
 * Turns the raw values the platform layer reads into a typed Policy and settles each switch
 * against the user's choice. current() asks for the names in valueNames() once and passes what was
 * found to interpret(), which checks each value and leaves a field empty when its value is absent
 * or malformed. resolve() relies on that: an empty field lets the user's setting through.
 */
#include "app/policy.h"

#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcPolicy, "halvik.policy")

namespace halvik::policy {

namespace {

// A host name's labels; the first starts with a letter, as the workspace
// address pattern of the sign-in form wants of the part after the name. Short
// enough that a workspace name still fits the form's 128 characters.
bool isDomain(const QString& text)
{
    // "corp.example" matches; "9corp.example" does not, nor does "corp..example", since every
    // label after a dot needs at least one character.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z][A-Za-z0-9-]*(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    return text.size() <= 100 && pattern.match(text).hasMatch();
}

std::optional<bool> toSwitch(const platform::PolicyValue& value)
{
    using Kind = platform::PolicyValue::Kind;
    // Number 0 gives false and 1 gives true; 2 passes both tests by and ends as nullopt, which
    // interpret() reports as malformed.
    if (value.kind == Kind::Number && value.number <= 1)
        return value.number == 1;
    if (value.kind == Kind::Text) {
        const QString text = value.text.trimmed().toLower();
        if (text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("on"))
            return true;
        if (text == QLatin1String("0") || text == QLatin1String("false") || text == QLatin1String("off"))
            return false;
    }
    return std::nullopt;
}

QString describe(const platform::PolicyValue& value)
{
    switch (value.kind) {
    case platform::PolicyValue::Kind::Text:
        return QLatin1Char('"') + value.text + QLatin1Char('"');
    case platform::PolicyValue::Kind::Number:
        return QString::number(value.number);
    case platform::PolicyValue::Kind::Other:
        break;
    }
    return QStringLiteral("a value of another type");
}

void warnMalformed(const QString& name, const platform::PolicyValue& value)
{
    qCWarning(lcPolicy).noquote() << "ignoring the policy value" << name << "at" << value.origin << ":"
                                  << describe(value) << "is not valid";
}

} // namespace

QStringList valueNames()
{
    return {serviceDomainName, autoStartName, notificationsName};
}

Policy interpret(const QMap<QString, platform::PolicyValue>& values)
{
    Policy policy;
    if (const auto it = values.constFind(serviceDomainName); it != values.cend()) {
        const QString domain = it->text.trimmed();
        if (it->kind == platform::PolicyValue::Kind::Text && isDomain(domain))
            policy.serviceDomain = domain;
        else
            warnMalformed(serviceDomainName, *it);
    }
    const struct
    {
        const QString& name;
        std::optional<bool> Policy::*member;
    } switches[] = {{autoStartName, &Policy::autoStart}, {notificationsName, &Policy::notifications}};
    for (const auto& entry : switches) {
        const auto it = values.constFind(entry.name);
        if (it == values.cend())
            continue;
        policy.*entry.member = toSwitch(*it);
        // Tests whether a value was understood, not whether it is on: a policy of false is kept
        // without a warning.
        if (!(policy.*entry.member))
            warnMalformed(entry.name, *it);
    }
    return policy;
}

const Policy& current()
{
    // Initialised once, even with several threads calling, so a malformed value is logged once per
    // run.
    static const Policy policy = interpret(platform::readPolicyValues(valueNames()));
    return policy;
}

bool resolve(std::optional<bool> policy, std::optional<bool> user, bool fallback)
{
    // A policy of false still counts as set: resolve(false, true, true) is false.
    return policy.value_or(user.value_or(fallback));
}

} // namespace halvik::policy
