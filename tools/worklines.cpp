/*
 * Makes up robot log lines that look real, as JSON objects of one line each, from a small random
 * generator and fixed lists of names. appendLine asks nextMessage for status, level and text,
 * wraps them in JSON and adds them to the caller's buffer. Random state and line index belong to
 * the Generator, so a seed and the number of calls settle each line, apart from a time the caller
 * supplies. Texts are not escaped on the way out, so all of them must already be valid inside a
 * JSON string.
 */
#include "worklines.h"

namespace worklines {

namespace {

// Umlauts, accents and dashes are there on purpose, so readers of the log meet multi-byte
// characters. The order and number of entries in these lists decide which text a seed picks.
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

// Decimal digits of value, zero-padded to width.
void appendNumber(std::string& out, unsigned value, int width = 1)
{
    // Digits come out lowest first, are padded, then copied in reverse: 7 at width 3 is stored as
    // 7, 0, 0 and written as 007. The do loop gives zero its one digit. Twelve places hold any
    // 32-bit value, and width must not exceed them.
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (count < width)
        digits[count++] = '0';
    while (count)
        out += digits[--count];
}

template <std::size_t N> const char* pick(const char* const (&list)[N], std::uint32_t r)
{
    return list[r % N];
}

} // namespace

// The seed changes only the low 32 bits, and the constant's high bits are not zero, so the state
// never starts at zero. From zero, the shifts in random would yield zero for ever.
Generator::Generator(std::uint32_t seed) : m_state(0x9E3779B97F4A7C15ull ^ seed) {}

std::uint32_t Generator::random()
{
    // xorshift64*: fast, and the same sequence on every platform.
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    // Keeps the upper half of the product, whose bits are better mixed than the lower ones.
    return static_cast<std::uint32_t>((m_state * 0x2545F4914F6CDD1Dull) >> 32);
}

std::string Generator::fakeTime()
{
    // Starts at 09:00:00.000 and moves 37 ms a line, so index 100 gives 09:00:03.700. The hour
    // wraps after 23 while the date stays fixed.
    const std::uint64_t ms = 9ull * 3600 * 1000 + m_index * 37;
    std::string text = "2024-06-14 ";
    appendNumber(text, unsigned(ms / 3600000 % 24), 2);
    text += ':';
    appendNumber(text, unsigned(ms / 60000 % 60), 2);
    text += ':';
    appendNumber(text, unsigned(ms / 1000 % 60), 2);
    text += '.';
    appendNumber(text, unsigned(ms % 1000), 3);
    return text;
}

// Messages are put together piece by piece, each random draw in its own
// statement: the order of draws (and so the lines a seed gives) must not
// depend on how a compiler orders function arguments. The flood formats
// a million of these, so no printf either.
Message Generator::nextMessage()
{
    Message message{"running", "info", std::string()};
    std::string& text = message.msg;
    text.reserve(200);
    // Kind and job are drawn before the branches, even for those that show no job. The bands are 0
    // to 7 started, 8 to 15 stopped, 16 to 25 warning, 26 to 28 error, 29 to 44 download, and the
    // rest ordinary steps. Moving or adding a draw changes the later lines of a seed.
    const std::uint32_t kind = below(100);
    const unsigned job = 4000 + below(6000);
    if (kind < 8) {
        message.status = "started";
        text += "Flow '";
        text += pick(flows, random());
        text += "' started for job ";
        appendNumber(text, job);
        text += " on queue 'finance-eu' with ";
        appendNumber(text, 1 + below(500));
        text += " input rows, triggered by schedule 'weekdays 07:00'";
    } else if (kind < 16) {
        message.status = "stopped";
        text += "Flow '";
        text += pick(flows, random());
        text += "' finished job ";
        appendNumber(text, job);
        text += " in ";
        appendNumber(text, below(90));
        text += '.';
        appendNumber(text, below(1000), 3);
        text += " s: ";
        appendNumber(text, below(500));
        text += " items done, ";
        appendNumber(text, below(5));
        text += " skipped, 0 failed; result written to '";
        text += pick(files, random());
        text += '\'';
    } else if (kind < 26) {
        message.level = "warn";
        text += "Slow response from ";
        text += pick(systems, random());
        text += ": ";
        appendNumber(text, 1500 + below(4000));
        text += " ms for request GET /api/v2/orders/";
        appendNumber(text, 100000 + below(900000));
        text += "?expand=lines,customer (retry ";
        appendNumber(text, 1 + below(3));
        text += " of 3)";
    } else if (kind < 29) {
        message.level = "error";
        // The text itself must hold a backslash before each quote, as JSON wants it, hence the
        // triple escape. In the download path below, four backslashes here are two in the output
        // and one once parsed.
        text += "Selector not found: button \\\"Buchen\\\" in window 'Beleg erfassen – ";
        text += pick(systems, random());
        text += "' after 10 s; taking a screenshot and retrying step ";
        appendNumber(text, 1 + below(7));
    } else if (kind < 45) {
        text += "Downloaded attachment '";
        text += pick(files, random());
        text += "' from mailbox 'rechnungen@acme.example' (";
        appendNumber(text, 10 + below(4000));
        text += " KB) and saved it to C:\\\\Robots\\\\inbox\\\\";
        appendNumber(text, job);
    } else {
        text += "Step ";
        appendNumber(text, 1 + below(7));
        text += "/7 '";
        text += pick(steps, random());
        text += "': opened '";
        text += pick(files, random());
        text += "' and read ";
        appendNumber(text, 1 + below(900));
        text += " rows in ";
        appendNumber(text, 5 + below(2000));
        text += " ms; next item is customer ";
        appendNumber(text, 10000 + below(90000));
        text += " (Müller & Söhne GmbH)";
    }
    return message;
}

// Appends without clearing, so flood can gather many lines in one buffer. An empty time means the
// made-up clock. The index rises last, so the first line shows the starting time, and it rises
// even when a time is given.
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
