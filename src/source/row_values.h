#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The values of a table's rows as Lumbrel reads them itself, decoded exactly from their stored
// bytes, for the data copy that needs no Jet on the server.
namespace lumbrel {

struct Value {
  enum class Kind : std::uint8_t {
    Null,
    Boolean,   // whole: 1 or 0
    Integer,   // Byte, Integer, Long Integer: whole
    Single,    // real: the float widened (exact)
    Double,    // real
    Currency,  // whole: ten-thousandths
    Decimal,   // text: the exact digits with the scale's decimals, "-" first when negative
    Date,      // real: Jet's day number (day 0 = 1899-12-30, the fraction the time of day)
    Text,      // text: UTF-8 (Text and Memo)
    Binary,    // text: the bytes, zero bytes included (Binary and OLE Object)
    Guid,      // text: "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", upper-case hex
  };
  Kind kind = Kind::Null;
  std::int64_t whole = 0;
  double real = 0;
  std::string text;

  bool isNull() const { return kind == Kind::Null; }
};

// One row: a value per column of the table, in ordinal order.
using Row = std::vector<Value>;

// A moment of Jet's calendar (proleptic Gregorian), to the millisecond.
struct DateTimeParts {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// The moment a Jet day number stands for. A negative number counts days back from 1899-12-30
// while its fraction still counts the time forward from midnight (-1.25 is 1899-12-29 06:00).
// The time is rounded to the nearest millisecond.
DateTimeParts jetDateParts(double jet_date);

// Whether the moment falls before 1 January 1753, the first day SQL Server's datetime holds.
bool before1753(const DateTimeParts& moment);

}  // namespace lumbrel
