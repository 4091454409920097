#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "query/jet_ast.h"

// The small rules of Jet SQL → T-SQL 2000 that need no tree: literals, Like patterns, date
// intervals, parameter types and names, output names. The T-SQL writer (tsql_writer.h) applies
// them node by node.
namespace lumbrel::query {

// A construct of a stored query that has no sound T-SQL 2000 form. what() names it for the user
// (Simplified Chinese); the query is then not carried and the run says why.
class Untranslatable : public LumbrelError {
 public:
  using LumbrelError::LumbrelError;
};

// A date and time as a Jet literal (#…#) gives it. A literal with no date part stands for Jet's
// day zero, 1899-12-30; one with no time part for midnight.
struct JetDateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool has_date = false;
  bool has_time = false;
};

// The text between the #s of a Jet date literal, read as Jet reads dates in SQL text whatever
// the machine's locale: month before day (1/31/1997), or year first (1997-01-31), or with an
// English month name (31-Jan-97, Jan 31, 1997); a two-digit year 0-29 is 20xx, 30-99 19xx; an
// optional time h:mm[:ss] [AM|PM]. Throws Untranslatable for a date that does not exist (Access
// would swap day and month, which is not what the query says), one without a year (it would
// depend on the day the query runs), or one before 1753, which SQL Server's datetime cannot hold.
JetDateTime parseJetDate(std::string_view text);

// The date as a T-SQL datetime literal text that every SET DATEFORMAT and SET LANGUAGE reads the
// same: '19970131' for a date at midnight, '1997-01-31T10:30:00' with a time ('1899-12-30T…' for
// a time alone: Jet's day zero, which SQL Server's datetime holds as well).
std::string isoDateText(const JetDateTime& date);

// A Jet Like pattern as a T-SQL LIKE pattern (the text between the quotes, not quoted): * → %,
// ? → _, # → [0-9], [!x] → [^x]; a literal % or _ → [%] [_]; [*] [?] [#] → the plain
// character; [] (Jet's empty class) goes. `ansi` (ALike) takes % and _ as they are. Throws
// Untranslatable for a "[" that is never closed.
std::string likePattern(std::string_view jet, bool ansi);

// The T-SQL datepart keyword of a DateAdd/DateDiff/DatePart interval ("yyyy" → year, "h" →
// hour, case-insensitive); nullopt for a text that is no interval.
std::optional<std::string> datepartKeyword(std::string_view interval);

// The T-SQL 2000 type of a parameter declared with a Jet type (Text (n) keeps its size).
std::string parameterType(JetType type, std::optional<int> size);
// The T-SQL 2000 type of a value of a Jet type; a type nobody knows is nvarchar(255), what a
// user types at Jet's parameter prompt.
std::string parameterType(ValueType type);

// A Jet text as a T-SQL national text literal: N'…' with every "'" doubled; control characters
// as nchar(n) joined with "+".
std::string textLiteral(std::string_view text);

// The T-SQL name (with its "@") of the Jet parameter `jetName`: a form reference by its last
// part (Forms!Orders!OrderID → @OrderID), every character that may not stand in a T-SQL variable
// name as "_"; made unique (case-insensitively) against `taken`, to which it is added.
std::string parameterName(std::string_view jetName, bool formReference,
                          std::vector<std::string>& taken);

// The names made unique as SQL Server compares column names (case-insensitively): the first of
// equal names keeps it, each later one gets the first free "name_2", "name_3", ….
std::vector<std::string> uniqueNames(const std::vector<std::string>& names);

}  // namespace lumbrel::query
