#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "source/catalogue.h"
#include "source/row_values.h"

// The values of the source's rows as SQL Server 2000 takes them: which ones it cannot hold, each
// value as a T-SQL literal, and the report of a value that goes in as NULL instead. The data copy
// written into a script or page and the one sent to the server both answer through these.
namespace lumbrel {

class TextWriter;

// Whether SQL Server 2000 can hold a value as it is, and if not, why.
enum class ValueFit : std::uint8_t {
  Fits,
  // A date before 1753-01-01, where the server's datetime starts.
  EarlyDate,
  // A day number outside Jet's calendar (years 100 to 9999) or not a number at all: a damaged
  // value.
  DateOutOfRange,
  // A single or double that is NaN or infinite: the server's real and float hold neither.
  NotFinite,
  // A text too long for a sum of pieces that holds a character which cannot stand raw between
  // the quotes (see literalFit).
  LongTextWithControls,
};

// Whether the server can hold the value; a value of any other kind fits.
ValueFit serverFit(const Value& value);

// A Jet date's parts as they go to the server's datetime, which rounds to 1/300 second and so
// .999 up to the next second: on the last second it holds, that would pass 9999-12-31, so the
// time there stops at .997, the nearest it can hold. Every way the rows go out sends these.
DateTimeParts datetimeParts(double jetDay);

// Whether the value can be written as a literal: serverFit, and for a text whether it can stand in
// the script. A control character is written nchar(n) joined to the pieces around it with "+"
// (sqlText), but SQL Server 2000 cuts such a sum at 4,000 characters and cannot sum ntext at all.
// A longer text therefore stands as one literal with its line breaks and tabs raw, which is safe
// while none of its lines reads as the script's "go"; a longer text that holds another control
// character or such a line is LongTextWithControls.
ValueFit literalFit(const Value& value);

// The value as a T-SQL literal that SQL Server 2000 reads back as the same value, written to
// `out`: NULL; 1 or 0; whole numbers; currency and decimal with their exact digits; single and
// double as floats in exponent form; 'yyyy-mm-ddThh:mm:ss.mmm' (ISO 8601, whatever the server's
// language and date format); N'...' texts as sqlText writes them; 0x... bytes; 'xxxxxxxx-...'
// GUIDs. A value whose literalFit is not Fits is written NULL: the caller reports it. Returns
// the value's literalFit. Throws SourceError for a decimal or GUID whose text is not one (a
// damaged value that would otherwise reach the statement as it is).
ValueFit writeSqlLiteral(TextWriter& out, const Value& value);
// The same, as a text.
std::string sqlLiteral(const Value& value);

// The value as the user reads it in a report: a date as yyyy-mm-dd hh:mm:ss, a number as its
// literal, a text whole (control characters as visibleText shows them).
std::string shownValue(const Value& value);

// The row's key as the user finds the row again: the primary key's columns and values
// ("[ID]=5", "[a]=1, [b]=x"), or "第 n 行" (`rowNumber`, counted from 1) when the table has no
// primary key.
std::string rowKeyText(const Table& table, const Row& row, std::size_t rowNumber);

// The line that reports a value going in as NULL: table, row key, column, the value and why. For
// a status line, the log and a comment line (names and values as commentText makes them).
std::string nulledValueReport(const Table& table, const Column& column, std::string_view rowKey,
                              const Value& value, ValueFit fit);

}  // namespace lumbrel
