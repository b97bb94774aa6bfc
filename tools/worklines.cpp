#include "worklines.h"

#include <cstdio>

namespace worklines {

namespace {

const char* const flows[] = {
    "Monthly invoices",   "Überweisungen Juni", "Onboarding – new hires", "Customer sync (Zürich)",
    "Daily sales report", "Relevé bancaire",    "Purchase orders",        "Payroll check",
};
const char* const files[] = {
    "Rechnungen_Juni.xlsx", "invoice-2024-0613.pdf", "Gehaltsübersicht.csv",
    "report_2024-06.docx",  "orders-export.csv",     "relevé-062024.pdf",
};
const char* const steps[] = {
    "Open ERP transaction FB60", "Read input workbook", "Fill vendor form", "Post document",
    "Send confirmation mail",    "Archive source file",
};
const char* const systems[] = {"the ERP", "the CRM", "payroll.acme.example", "mail.acme.example"};

template <std::size_t N> const char* pick(const char* const (&list)[N], std::uint32_t r)
{
    return list[r % N];
}

} // namespace

Generator::Generator(std::uint32_t seed) : m_state(0x9E3779B97F4A7C15ull ^ seed) {}

std::uint32_t Generator::random()
{
    // xorshift64*: fast, and the same sequence on every platform.
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return static_cast<std::uint32_t>((m_state * 0x2545F4914F6CDD1Dull) >> 32);
}

std::string Generator::fakeTime()
{
    const std::uint64_t ms = 9ull * 3600 * 1000 + m_index * 37;
    char text[32];
    std::snprintf(text, sizeof text, "2024-06-14 %02u:%02u:%02u.%03u", unsigned(ms / 3600000 % 24),
                  unsigned(ms / 60000 % 60), unsigned(ms / 1000 % 60), unsigned(ms % 1000));
    return text;
}

Message Generator::nextMessage()
{
    char text[320];
    const std::uint32_t kind = below(100);
    const unsigned job = 4000 + below(6000);
    if (kind < 8) {
        std::snprintf(text, sizeof text,
                      "Flow '%s' started for job %u on queue 'finance-eu' with %u input rows, triggered by "
                      "schedule 'weekdays 07:00'",
                      pick(flows, random()), job, 1 + below(500));
        return {"started", "info", text};
    }
    if (kind < 16) {
        std::snprintf(text, sizeof text,
                      "Flow '%s' finished job %u in %u.%03u s: %u items done, %u skipped, 0 failed; result "
                      "written to '%s'",
                      pick(flows, random()), job, below(90), below(1000), below(500), below(5),
                      pick(files, random()));
        return {"stopped", "info", text};
    }
    if (kind < 26) {
        std::snprintf(text, sizeof text,
                      "Slow response from %s: %u ms for request GET /api/v2/orders/%u?expand=lines,customer "
                      "(retry %u of 3)",
                      pick(systems, random()), 1500 + below(4000), 100000 + below(900000), 1 + below(3));
        return {"running", "warn", text};
    }
    if (kind < 29) {
        std::snprintf(text, sizeof text,
                      "Selector not found: button \\\"Buchen\\\" in window 'Beleg erfassen – %s' after 10 s; "
                      "taking a screenshot and retrying step %u",
                      pick(systems, random()), 1 + below(7));
        return {"running", "error", text};
    }
    if (kind < 45) {
        std::snprintf(
            text, sizeof text,
            "Downloaded attachment '%s' from mailbox 'rechnungen@acme.example' (%u KB) and saved it "
            "to C:\\\\Robots\\\\inbox\\\\%u",
            pick(files, random()), 10 + below(4000), job);
        return {"running", "info", text};
    }
    std::snprintf(text, sizeof text,
                  "Step %u/7 '%s': opened '%s' and read %u rows in %u ms; next item is customer %u "
                  "(Müller & Söhne GmbH)",
                  1 + below(7), pick(steps, random()), pick(files, random()), 1 + below(900), 5 + below(2000),
                  10000 + below(90000));
    return {"running", "info", text};
}

void Generator::appendLine(std::string& out, const std::string& time)
{
    const Message message = nextMessage();
    out += "{\"time\":\"";
    out += time.empty() ? fakeTime() : time;
    out += "\",\"level\":\"";
    out += message.level;
    out += "\",\"status\":\"";
    out += message.status;
    out += "\",\"msg\":\"";
    out += message.msg;
    out += "\"}\n";
    ++m_index;
}

} // namespace worklines
