#include "runner/outputline.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>

#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcRunner)

namespace halvik::runner {

namespace {

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Length of the well-formed UTF-8 sequence at p (at most end), or 0: overlong
// forms, surrogates and code points above U+10FFFF are malformed.
int utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char lead = p[0];
    int length = 0;
    unsigned int min = 0;
    unsigned int cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0x80;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min = 0x800;
        cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
        cp = lead & 0x07u;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0u) != 0x80u)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

#ifndef Q_OS_WIN
// Whether all of the bytes are well-formed UTF-8, by the same rules.
bool isWellFormedUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int length = utf8SequenceLength(p, end);
        if (!length)
            return false;
        p += length;
    }
    return true;
}
#endif

// Scans the string whose opening quote is just before *pos. On success *pos is
// past the closing quote and, when text is given, it holds the decoded string.
// Declines \u escapes and raw control characters.
bool scanString(const char*& pos, const char* end, QString* text)
{
    const char* begin = pos;
    const char* p = pos;
    bool ascii = true;
    bool escaped = false;
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"')
            break;
        if (c < 0x20)
            return false;
        if (c == '\\') {
            if (end - p < 2)
                return false;
            switch (p[1]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                break;
            default:
                return false;
            }
            escaped = true;
            p += 2;
            continue;
        }
        if (c >= 0x80) {
            const int length = utf8SequenceLength(reinterpret_cast<const unsigned char*>(p),
                                                  reinterpret_cast<const unsigned char*>(end));
            if (!length)
                return false;
            ascii = false;
            p += length;
            continue;
        }
        ++p;
    }
    if (p >= end)
        return false;
    pos = p + 1;
    if (!text)
        return true;
    if (!escaped) {
        *text = ascii ? QString::fromLatin1(begin, p - begin) : QString::fromUtf8(begin, p - begin);
        return true;
    }
    // Unescaped a run at a time: the text between escapes is copied whole.
    QByteArray bytes;
    bytes.reserve(p - begin);
    for (const char* q = begin; q < p;) {
        const char* slash = static_cast<const char*>(std::memchr(q, '\\', size_t(p - q)));
        if (!slash) {
            bytes.append(q, p - q);
            break;
        }
        bytes.append(q, slash - q);
        switch (slash[1]) {
        case 'b':
            bytes.append('\b');
            break;
        case 'f':
            bytes.append('\f');
            break;
        case 'n':
            bytes.append('\n');
            break;
        case 'r':
            bytes.append('\r');
            break;
        case 't':
            bytes.append('\t');
            break;
        default: // the quote, the backslash and the slash stand for themselves
            bytes.append(slash[1]);
            break;
        }
        q = slash + 2;
    }
    *text = ascii ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
    return true;
}

constexpr int memberCount = 5;

// Which of the members the handler reads a key names; -1 for any other key.
int memberIndex(const char* key, qsizetype length)
{
    static const char* const names[memberCount] = {"status", "level", "time", "msg", "workspace"};
    for (int i = 0; i < memberCount; ++i) {
        if (qsizetype(std::strlen(names[i])) == length && std::memcmp(key, names[i], size_t(length)) == 0)
            return i;
    }
    return -1;
}

} // namespace

QString stringMember(const QJsonObject& object, QLatin1String name)
{
    // Through the iterator the text is taken straight from the parsed
    // document, without the QJsonValue copy that value() makes.
    const auto found = object.constFind(name);
    return found == object.constEnd() ? QString() : found.value().toString();
}

Scan scanFlatLine(QByteArrayView raw, OutputLine& line)
{
    const char* p = raw.data();
    const char* const end = p + raw.size();
    while (p < end && isJsonSpace(*p))
        ++p;
    if (p == end || *p != '{')
        return Scan::Declined;
    ++p;
    while (p < end && isJsonSpace(*p))
        ++p;
    if (p == end)
        return Scan::Declined;

    QString* fields[memberCount] = {&line.status, &line.level, &line.time, &line.msg, &line.workspace};
    bool seen[memberCount] = {};
    bool empty = true;
    if (*p == '}') {
        ++p;
    } else {
        for (;;) {
            if (p == end || *p != '"')
                return Scan::Declined;
            const char* key = ++p;
            // A key with an escape could still name a member read here: declined.
            while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20 &&
                   static_cast<unsigned char>(*p) < 0x80)
                ++p;
            if (p == end || *p != '"') {
                // Non-ASCII keys name none of the members read here; they only need
                // to be well formed.
                p = key;
                if (!scanString(p, end, nullptr))
                    return Scan::Declined;
                if (std::memchr(key, '\\', size_t(p - key)))
                    return Scan::Declined;
            } else {
                ++p;
            }
            const int index = memberIndex(key, p - 1 - key);
            while (p < end && isJsonSpace(*p))
                ++p;
            if (p == end || *p != ':')
                return Scan::Declined;
            ++p;
            while (p < end && isJsonSpace(*p))
                ++p;
            if (p == end || *p != '"')
                return Scan::Declined;
            ++p;
            if (index >= 0) {
                // A repeated member is left to the full parse, which decides
                // which one counts.
                if (seen[index])
                    return Scan::Declined;
                seen[index] = true;
            }
            if (!scanString(p, end, index >= 0 ? fields[index] : nullptr))
                return Scan::Declined;
            empty = false;
            while (p < end && isJsonSpace(*p))
                ++p;
            if (p == end)
                return Scan::Declined;
            if (*p == '}') {
                ++p;
                break;
            }
            if (*p != ',')
                return Scan::Declined;
            ++p;
            while (p < end && isJsonSpace(*p))
                ++p;
        }
    }
    while (p < end && isJsonSpace(*p))
        ++p;
    if (p != end)
        return Scan::Declined;
    for (int i = 0; i < memberCount; ++i) {
        if (!seen[i])
            fields[i]->clear();
    }
    return empty ? Scan::Empty : Scan::Object;
}

bool parseFullLine(QByteArrayView raw, OutputLine& line)
{
    const QByteArray bytes = QByteArray::fromRawData(raw.data(), raw.size());
    QJsonParseError error;
#ifdef Q_OS_WIN
    QJsonDocument document = QJsonDocument::fromJson(QString::fromLocal8Bit(bytes).toUtf8(), &error);
#else
    // The local 8-bit encoding is UTF-8 here: decoding and re-encoding gives back
    // the same bytes for well-formed text, so only a line with malformed
    // sequences (which the decoder turns into U+FFFD) takes the long way. The
    // parser's own check is not enough: it takes a malformed byte after a
    // backslash as a Latin-1 character, where the decoded line holds an
    // invalid escape.
    QJsonDocument document = isWellFormedUtf8(raw)
                                 ? QJsonDocument::fromJson(bytes, &error)
                                 : QJsonDocument::fromJson(QString::fromLocal8Bit(bytes).toUtf8(), &error);
#endif
    if (error.error != QJsonParseError::NoError)
        return false;
    if (!document.isObject()) {
        qCDebug(lcRunner) << "Document is not an object";
        return false;
    }
    line.object = document.object();
    if (line.object.isEmpty())
        return false;
    line.status = stringMember(line.object, QLatin1String("status"));
    line.level = stringMember(line.object, QLatin1String("level"));
    line.time = stringMember(line.object, QLatin1String("time"));
    line.msg = stringMember(line.object, QLatin1String("msg"));
    line.workspace = stringMember(line.object, QLatin1String("workspace"));
    return true;
}

bool readOutputLine(QByteArrayView raw, OutputLine& line)
{
    line.object = QJsonObject();
#ifndef Q_OS_WIN
    // Elsewhere the local encoding is not UTF-8: the full parse decodes it.
    switch (scanFlatLine(raw, line)) {
    case Scan::Empty:
        return false;
    case Scan::Object:
        // Choosing a robot needs the list of robots, which only the full
        // parse reads.
        if (line.status != QLatin1String("waiting_selection"))
            return true;
        break;
    case Scan::Declined:
        break;
    }
#endif
    return parseFullLine(raw, line);
}

} // namespace halvik::runner
