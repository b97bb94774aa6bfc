#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

namespace halvik::runner {

// The members of one runner output line that the handler acts on. Missing
// members, and members that are not strings, read as "".
struct OutputLine
{
    QString status;
    QString level;
    QString time;
    QString msg;
    QString workspace; // of "logged_in"
    // The whole object, filled only by the full parse; a robot selection needs
    // its "items".
    QJsonObject object;
};

// Reads one line (its line feed included or not). Lines that are not a JSON
// object, and empty objects, give nothing to act on: false.
//
// Nearly every line is a flat object of plain strings. Those are read by a
// strict scan straight into its strings; anything the scan does not
// fully understand (escapes beyond the simple ones, numbers, arrays, nesting,
// a repeated member, malformed UTF-8, ...) goes to QJsonDocument, so both
// paths give the same result for every line.
bool readOutputLine(QByteArrayView raw, OutputLine& line);

// A string member of an object; missing or not a string reads as "".
QString stringMember(const QJsonObject& object, QLatin1String name);

// The two paths on their own, for tests and fuzzing: the scan declines (false)
// whatever it leaves to the full parse.
enum class Scan
{
    Object,  // a non-empty object, read into line
    Empty,   // "{}": nothing to act on
    Declined // left to the full parse
};
Scan scanFlatLine(QByteArrayView raw, OutputLine& line);
bool parseFullLine(QByteArrayView raw, OutputLine& line);

} // namespace halvik::runner
