// libFuzzer target: arbitrary text as credentials.yaml (or, with a leading
// '{', as the legacy credentials.json). Loading must never crash, and a
// rewrite that save() would write must read back what the tray read, every
// value as it was.
#include "qtinit.h"
#include "runner/credentialstore.h"

#include <cstdint>
#include <cstdlib>
#include <regex>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool sameEntries(const QList<CredentialEntry>& a, const QList<CredentialEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].workspace != b[i].workspace || a[i].identity != b[i].identity ||
            a[i].password != b[i].password || a[i].robots != b[i].robots)
            return false;
    }
    return true;
}

// Whether some YAML 1.1 or 1.2 reader resolves the text, plain, as other
// than a string: a null, a boolean, a number, a date or time, a merge key or
// `=`. Other text, plain where it was read, may come back quoted (the library
// quotes what cannot be plain in block style) and still be the string it
// was.
bool mayResolve(const std::string& text)
{
    static const std::regex other(
        "~|null|Null|NULL|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF|"
        "<<|=|[-+]?\\.(inf|Inf|INF|nan|NaN|NAN)|[-+]?\\.?[0-9][0-9a-fA-FxXoObB_.:eE+-]*|"
        "[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt ].*)?");
    // A colon at the end (which block style cannot leave plain) ends no
    // number or time.
    return text.empty() || (text.back() != ':' && std::regex_match(text, other));
}

// Whether a rewritten tree holds what the tree it was written from held: the
// same collections, the same scalar texts, every scalar that was plain still
// plain (it then means to every reader what it meant), every null still
// null. Walked to a bounded number of nodes and depth, as aliases can make
// a tree endless.
bool sameValues(const YAML::Node& a, const YAML::Node& b, int* budget, int depth = 0)
{
    if (--*budget < 0 || depth > 300)
        return true;
    // An empty plain scalar is a null to every reader.
    if (a.IsScalar() && a.Tag() == "?" && a.Scalar().empty())
        return b.IsNull();
    // An escape such as \_ reads as a byte that is not UTF-8 on its own,
    // which no writer can give back as it was.
    if (a.IsScalar() && !QByteArray::fromStdString(a.Scalar()).isValidUtf8())
        return true;
    if (a.Type() != b.Type())
        return false;
    if (a.IsScalar())
        return a.Scalar() == b.Scalar() && (a.Tag() != "?" || b.Tag() == "?" || !mayResolve(a.Scalar()));
    if (!a.IsMap() && !a.IsSequence())
        return true;
    if (a.size() != b.size())
        return false;
    // The library writes a collection as a key in a form that reads back as
    // something else; the tray's own guard (rewrite()) sees to the members
    // it reads, the rest of such a mapping is not compared.
    if (a.IsMap()) {
        for (const auto& member : a) {
            if (member.first.IsMap() || member.first.IsSequence())
                return true;
        }
    }
    auto x = a.begin();
    auto y = b.begin();
    for (; x != a.end() && *budget >= 0; ++x, ++y) {
        const bool same = a.IsMap() ? sameValues(x->first, y->first, budget, depth + 1) &&
                                          sameValues(x->second, y->second, budget, depth + 1)
                                    : sameValues(*x, *y, budget, depth + 1);
        if (!same)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (text.startsWith('{')) {
        const YAML::Node migrated = CredentialStore::migrateLegacy(text);
        check(migrated["credentials"].size() == 1);
    }

    bool valid = false;
    const YAML::Node document = CredentialStore::parse(text, &valid);
    const QList<CredentialEntry> entries = CredentialStore::entries(document);
    if (!valid)
        return 0;
    // A rewrite is either refused (the library cannot always write back what
    // it read) or reads back exactly what the tray read.
    QByteArray written;
    if (CredentialStore::rewrite(document, &written)) {
        bool again = false;
        const YAML::Node reread = CredentialStore::parse(written, &again);
        check(again);
        check(sameEntries(entries, CredentialStore::entries(reread)));
        int budget = 20000;
        check(sameValues(document, reread, &budget));
    }
    return 0;
}
