// libFuzzer target: one output line of arbitrary bytes, read the way the
// handler reads it (the quick scan, falling back to the full parse) and by
// QJsonDocument alone, decoded from the local encoding as the runner's output
// is. Any difference in what the handler would act on fails: whether the
// line counts at all, each member it reads, and a robot list's items.
#include "qtinit.h"
#include "runner/outputline.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cstdint>
#include <cstdlib>

using namespace halvik::runner;

namespace {

struct Reference
{
    bool acted = false;
    QJsonObject object;

    QString member(const char* name) const { return object.value(QLatin1String(name)).toString(); }
};

Reference readAlone(QByteArrayView raw)
{
    Reference reference;
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QString::fromLocal8Bit(raw.data(), raw.size()).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return reference;
    reference.object = document.object();
    reference.acted = !reference.object.isEmpty();
    return reference;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const Reference expected = readAlone(raw);
    OutputLine line;
    const bool acted = readOutputLine(raw, line);
    if (acted != expected.acted)
        std::abort();
    if (!acted)
        return 0;
    if (line.status != expected.member("status") || line.level != expected.member("level") ||
        line.time != expected.member("time") || line.msg != expected.member("msg") ||
        line.workspace != expected.member("workspace"))
        std::abort();
    // A robot list is read from the whole object, which only the full parse
    // keeps.
    if (line.status == QLatin1String("waiting_selection") &&
        line.object.value(QLatin1String("items")) != expected.object.value(QLatin1String("items")))
        std::abort();
    return 0;
}
