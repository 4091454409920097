#include "script/value_literals.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "common/error.h"
#include "common/quoting.h"
#include "common/text.h"
#include "common/text_writer.h"
#include "source/schema_questions.h"

namespace lumbrel {
namespace {

using namespace std::string_view_literals;

// Jet's calendar runs from 100-01-01 to 9999-12-31: day numbers from -657434 up to (not
// including) 2958466.
constexpr double kFirstJetDay = -657434.0;
constexpr double kPastLastJetDay = 2958466.0;
// The longest sum of pieces SQL Server 2000 keeps whole: nvarchar holds 4,000 characters.
constexpr std::size_t kLongestSum = 4000;
// A value shown in a report is cut after this many characters.
constexpr std::size_t kShownCharacters = 100;

bool dateInJetRange(double day) {
  return std::isfinite(day) && day >= kFirstJetDay && day < kPastLastJetDay;
}

// UTF-16 code units of a UTF-8 text, as the server counts characters.
std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) {
      units += b >= 0xF0 ? 2 : 1;
    }
  }
  return units;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Whether a line, standing alone in the script, would be read as a batch separator: "go" after
// any blanks, followed by nothing or by anything but a letter or underscore ("go 5" is a
// separator to some clients). Judged broadly on purpose.
bool readsAsSeparator(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && isBlank(line[at])) {
    ++at;
  }
  if (line.size() - at < 2 || lowerAsciiChar(line[at]) != 'g' ||
      lowerAsciiChar(line[at + 1]) != 'o') {
    return false;
  }
  if (at + 2 == line.size()) {
    return true;
  }
  const char next = line[at + 2];
  const char lower = lowerAsciiChar(next);
  return !((lower >= 'a' && lower <= 'z') || next == '_');
}

// Whether a text may stand as one literal with its control characters raw: they are all line
// breaks or tabs, and no line of it reads as a separator.
bool rawLiteralSafe(std::string_view text) {
  std::size_t lineStart = 0;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    const bool end = at == text.size();
    if (!end && !isControlChar(text[at])) {
      continue;
    }
    if (!end && text[at] != '\r' && text[at] != '\n' && text[at] != '\t') {
      return false;
    }
    if (end || text[at] != '\t') {
      if (readsAsSeparator(text.substr(lineStart, at - lineStart))) {
        return false;
      }
      lineStart = at + 1;
    }
  }
  return true;
}

template <typename Number>
void writeNumber(TextWriter& out, Number number) {
  std::array<char, 32> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
  out += std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

// The shortest text in exponent form that reads back as `number`: a literal with an exponent is a
// float to the server, where one without would be a decimal of limited precision.
void writeFloat(TextWriter& out, double number) {
  std::array<char, 40> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number,
                                       std::chars_format::scientific);
  out += std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

// A single as the server reads it: the float's own shortest text when that text, read as a
// double (as the server reads a literal) and rounded to a real, is the same float again and not
// past the largest real; otherwise the shortest text of the exact double it widens to.
void writeSingle(TextWriter& out, double widened) {
  const auto single = static_cast<float>(widened);
  if (static_cast<double>(single) == widened) {
    std::array<char, 40> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), single,
                                         std::chars_format::scientific);
    double reread = 0;
    std::from_chars(buffer.data(), end, reread);
    if (static_cast<float>(reread) == single &&
        std::fabs(reread) <= static_cast<double>(std::numeric_limits<float>::max())) {
      out += std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
      return;
    }
  }
  writeFloat(out, widened);
}

void writeCurrency(TextWriter& out, std::int64_t tenThousandths) {
  // The magnitude unsigned, so that the minimum has one.
  const bool negative = tenThousandths < 0;
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(tenThousandths)
               : static_cast<std::uint64_t>(tenThousandths);
  if (negative) {
    out += '-';
  }
  writeNumber(out, magnitude / 10000);
  std::array<char, 8> fraction{};
  std::snprintf(fraction.data(), fraction.size(), ".%04u",
                static_cast<unsigned>(magnitude % 10000));
  out += std::string_view(fraction.data(), 5);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "-"? digits ("." digits)?
bool isDecimalText(std::string_view text) {
  std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
  const std::size_t digitsFrom = at;
  while (at < text.size() && isDigit(text[at])) {
    ++at;
  }
  if (at == digitsFrom) {
    return false;
  }
  if (at == text.size()) {
    return true;
  }
  if (text[at] != '.' || at + 1 == text.size()) {
    return false;
  }
  for (++at; at < text.size(); ++at) {
    if (!isDigit(text[at])) {
      return false;
    }
  }
  return true;
}

bool isGuidText(std::string_view text) {
  if (text.size() != 36) {
    return false;
  }
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool dash = at == 8 || at == 13 || at == 18 || at == 23;
    if (dash ? text[at] != '-' : !isHexDigit(text[at])) {
      return false;
    }
  }
  return true;
}

SourceError damagedValue(std::string_view what, std::string_view text) {
  return SourceError("读到的" + std::string(what) + "值 " + visibleText(text.substr(0, 60)) +
                     " 不是有效的值,文件可能已损坏");
}

// Writes `value` as `digits` decimal digits, leading zeros included, at `to`.
char* putDigits(char* to, int value, int digits) {
  for (int at = digits - 1; at >= 0; --at) {
    to[at] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return to + digits;
}

// yyyy-mm-dd, `between`, hh:mm:ss, and .mmm when asked for.
std::string_view dateText(std::array<char, 24>& text, const DateTimeParts& d, char between,
                          bool milliseconds) {
  char* to = putDigits(text.data(), d.year, 4);
  *to++ = '-';
  to = putDigits(to, d.month, 2);
  *to++ = '-';
  to = putDigits(to, d.day, 2);
  *to++ = between;
  to = putDigits(to, d.hour, 2);
  *to++ = ':';
  to = putDigits(to, d.minute, 2);
  *to++ = ':';
  to = putDigits(to, d.second, 2);
  if (milliseconds) {
    *to++ = '.';
    to = putDigits(to, d.millisecond, 3);
  }
  return {text.data(), static_cast<std::size_t>(to - text.data())};
}

void writeDate(TextWriter& out, const DateTimeParts& parts) {
  out += '\'';
  std::array<char, 24> text{};
  out += dateText(text, parts, 'T', true);
  out += '\'';
}

void writeHex(TextWriter& out, std::string_view bytes) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  out += "0x"sv;
  out.reserve(2 * bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
}

// A text too long for a sum of pieces, as one literal with its line breaks and tabs raw.
void writeRawText(TextWriter& out, std::string_view text) {
  out += "N'"sv;
  out.reserve(text.size() + 1);
  for (const char c : text) {
    out += c;
    if (c == '\'') {
      out += '\'';
    }
  }
  out += '\'';
}

void writeText(TextWriter& out, std::string_view text) {
  if (!hasControlChar(text) || utf16Length(text) <= kLongestSum) {
    out += sqlText(text, true);
  } else {
    writeRawText(out, text);
  }
}

// The literal of a value whose literalFit is Fits.
void writeFitting(TextWriter& out, const Value& value);

}  // namespace

ValueFit serverFit(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Date:
      if (!dateInJetRange(value.real)) {
        return ValueFit::DateOutOfRange;
      }
      return before1753(jetDateParts(value.real)) ? ValueFit::EarlyDate : ValueFit::Fits;
    case Value::Kind::Single:
    case Value::Kind::Double:
      return std::isfinite(value.real) ? ValueFit::Fits : ValueFit::NotFinite;
    default:
      return ValueFit::Fits;
  }
}

ValueFit literalFit(const Value& value) {
  if (value.kind == Value::Kind::Text && hasControlChar(value.text) &&
      utf16Length(value.text) > kLongestSum && !rawLiteralSafe(value.text)) {
    return ValueFit::LongTextWithControls;
  }
  return serverFit(value);
}

DateTimeParts datetimeParts(double jetDay) {
  DateTimeParts parts = jetDateParts(jetDay);
  if (parts.year == 9999 && parts.month == 12 && parts.day == 31 && parts.hour == 23 &&
      parts.minute == 59 && parts.second == 59 && parts.millisecond > 997) {
    parts.millisecond = 997;
  }
  return parts;
}

ValueFit writeSqlLiteral(TextWriter& out, const Value& value) {
  // A date is judged and written from one reading of its day number.
  if (value.kind == Value::Kind::Date && dateInJetRange(value.real)) {
    const DateTimeParts parts = datetimeParts(value.real);
    if (before1753(parts)) {
      out += "NULL"sv;
      return ValueFit::EarlyDate;
    }
    writeDate(out, parts);
    return ValueFit::Fits;
  }
  if (const ValueFit fit = literalFit(value); fit != ValueFit::Fits) {
    out += "NULL"sv;
    return fit;
  }
  writeFitting(out, value);
  return ValueFit::Fits;
}

namespace {

void writeFitting(TextWriter& out, const Value& value) {
  switch (value.kind) {
    case Value::Kind::Null:
      out += "NULL"sv;
      return;
    case Value::Kind::Boolean:
      out += value.whole != 0 ? '1' : '0';
      return;
    case Value::Kind::Integer:
      writeNumber(out, value.whole);
      return;
    case Value::Kind::Single:
      writeSingle(out, value.real);
      return;
    case Value::Kind::Double:
      writeFloat(out, value.real);
      return;
    case Value::Kind::Currency:
      writeCurrency(out, value.whole);
      return;
    case Value::Kind::Decimal:
      if (!isDecimalText(value.text)) {
        throw damagedValue("小数", value.text);
      }
      out += value.text;
      return;
    case Value::Kind::Date:
      writeDate(out, datetimeParts(value.real));
      return;
    case Value::Kind::Text:
      writeText(out, value.text);
      return;
    case Value::Kind::Binary:
      writeHex(out, value.text);
      return;
    case Value::Kind::Guid:
      if (!isGuidText(value.text)) {
        throw damagedValue(" GUID ", value.text);
      }
      out += '\'';
      out += value.text;
      out += '\'';
      return;
  }
}

}  // namespace

std::string sqlLiteral(const Value& value) {
  TextWriter out;
  writeSqlLiteral(out, value);
  return out.take();
}

std::string shownValue(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Date: {
      if (!dateInJetRange(value.real)) {
        TextWriter out;
        out += "日期数 "sv;
        writeFloat(out, value.real);
        return out.take();
      }
      std::array<char, 24> text{};
      return std::string(dateText(text, jetDateParts(value.real), ' ', false));
    }
    case Value::Kind::Single:
    case Value::Kind::Double:
      if (std::isnan(value.real)) {
        return "NaN";
      }
      if (std::isinf(value.real)) {
        return value.real < 0 ? "-inf" : "inf";
      }
      return sqlLiteral(value);
    case Value::Kind::Text: {
      std::size_t cut = 0;
      std::size_t characters = 0;
      while (cut < value.text.size() && characters < kShownCharacters) {
        ++cut;
        while (cut < value.text.size() &&
               (static_cast<unsigned char>(value.text[cut]) & 0xC0) == 0x80) {
          ++cut;
        }
        ++characters;
      }
      std::string shown = visibleText(std::string_view(value.text).substr(0, cut));
      if (cut < value.text.size()) {
        shown += "…(共 " + std::to_string(utf16Length(value.text)) + " 个字符)";
      }
      return shown;
    }
    default:
      return sqlLiteral(value);
  }
}

std::string rowKeyText(const Table& table, const Row& row, std::size_t rowNumber) {
  for (const Index& index : table.indexes) {
    if (!index.primary_key || index.columns.empty()) {
      continue;
    }
    std::string key;
    for (const IndexColumn& keyColumn : index.columns) {
      const Column* column = findColumn(table, keyColumn.name);
      const auto at =
          column == nullptr ? row.size() : static_cast<std::size_t>(column - table.columns.data());
      if (at >= row.size()) {
        key.clear();
        break;
      }
      key += key.empty() ? "" : ", ";
      key += bracket(column->name) + "=" + shownValue(row[at]);
    }
    if (!key.empty()) {
      return "主键 " + key + " 的行";
    }
  }
  return "第 " + std::to_string(rowNumber) + " 行";
}

std::string nulledValueReport(const Table& table, const Column& column, std::string_view rowKey,
                              const Value& value, ValueFit fit) {
  std::string_view why;
  switch (fit) {
    case ValueFit::Fits:
      break;
    case ValueFit::EarlyDate:
      why = "早于 1753-01-01,SQL Server 的 datetime 不能保存";
      break;
    case ValueFit::DateOutOfRange:
      why = "不是 Access 能保存的日期(文件可能已损坏)";
      break;
    case ValueFit::NotFinite:
      why = "不是有限的数,SQL Server 的 real/float 不能保存";
      break;
    case ValueFit::LongTextWithControls:
      why = "长于 4000 个字符且含不能直接写入脚本的控制字符或 go 行,不能写成一个 SQL 文本";
      break;
  }
  return commentText("表 [dbo]." + bracket(table.name) + " 中" + std::string(rowKey) + "的列 " +
                     bracket(column.name) + " 的值 " + shownValue(value) + " " + std::string(why) +
                     ",该值以 NULL 导入");
}

}  // namespace lumbrel
