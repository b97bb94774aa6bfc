// libFuzzer target: arbitrary text as credentials.yaml (or, with a leading
// '{', as the legacy credentials.json). Loading must never crash, and a
// rewrite that save() would write must read back what the tray read.
#include "qtinit.h"
#include "runner/credentialstore.h"

#include <cstdint>
#include <cstdlib>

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
    }
    return 0;
}
