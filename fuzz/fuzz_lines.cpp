// libFuzzer target: one output line of arbitrary bytes, read both by the quick
// scan and by the full JSON parse. Wherever the scan reads a line itself, its
// result must be exactly the full parse's.
#include "qtinit.h"
#include "runner/outputline.h"

#include <cstdint>
#include <cstdlib>

using namespace halvik::runner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    OutputLine quick;
    const Scan scan = scanFlatLine(line, quick);
    OutputLine full;
    const bool acted = parseFullLine(line, full);
    OutputLine read;
    if (readOutputLine(line, read) != acted)
        std::abort();
    if (scan == Scan::Declined)
        return 0;
    if ((scan == Scan::Object) != acted)
        std::abort();
    if (acted && (quick.status != full.status || quick.level != full.level || quick.time != full.time ||
                  quick.msg != full.msg || quick.workspace != full.workspace))
        std::abort();
    return 0;
}
