#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "common/quoting.h"
#include "common/text.h"
#include "script/table_columns.h"

namespace lumbrel {
namespace {

// Access writes a text default as "..." with every '"' inside doubled. Null when S is not one
// whole such literal.
std::optional<std::string> accessTextLiteral(const std::string& S) {
  if (S.size() < 2 || S.front() != '"' || S.back() != '"') {
    return std::nullopt;
  }
  std::string text;
  const std::size_t end = S.size() - 1;
  for (std::size_t i = 1; i < end; ++i) {
    if (S[i] != '"') {
      text += S[i];
    } else if (i + 1 < end && S[i + 1] == '"') {
      text += '"';
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return text;
}

// Access stores True as -1 but takes any whole number other than 0 as true.
bool isNonZeroNumber(const std::string& v) {
  std::size_t start = (!v.empty() && (v[0] == '-' || v[0] == '+')) ? 1 : 0;
  if (start == v.size()) {
    return false;
  }
  bool nonZero = false;
  for (std::size_t i = start; i < v.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(v[i])) == 0) {
      return false;
    }
    nonZero = nonZero || v[i] != '0';
  }
  return nonZero;
}

bool isTrueWord(const std::string& v) {
  static constexpr std::array<std::string_view, 3> kTrue = {"true", "on", "yes"};
  const std::string lower = lowerAscii(v);
  return std::find(kTrue.begin(), kTrue.end(), lower) != kTrue.end() || isNonZeroNumber(v);
}

bool isHexDigits(const std::string& v) {
  return !v.empty() &&
         std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string twoDigits(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

// #m/d/yyyy# as the server reads it whatever its date format: 'yyyymmdd', with the time
// 'yyyymmdd hh:mm:ss'. Null for any other form.
std::optional<std::string> unambiguousDate(const std::string& v) {
  static const std::regex kAccessDate(
      R"(#\s*(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?)?\s*#)");
  std::smatch m;
  if (!std::regex_match(v, m, kAccessDate)) {
    return std::nullopt;
  }
  const int month = std::stoi(m[1]);
  const int day = std::stoi(m[2]);
  if (month < 1 || month > 12 || day < 1 || day > 31) {
    return std::nullopt;
  }
  std::string out = "'" + m[3].str() + twoDigits(month) + twoDigits(day);
  if (m[4].matched) {
    int hour = std::stoi(m[4]);
    const int minute = std::stoi(m[5]);
    const int second = m[6].matched ? std::stoi(m[6]) : 0;
    if (m[7].matched) {
      if (hour < 1 || hour > 12) {
        return std::nullopt;
      }
      const bool pm = lowerAsciiChar(m[7].str()[0]) == 'p';
      hour = hour % 12 + (pm ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59) {
      return std::nullopt;
    }
    out += " " + twoDigits(hour) + ":" + twoDigits(minute) + ":" + twoDigits(second);
  }
  return out + "'";
}

// The server's functions a default may call (the ones Access's own are turned into).
bool isKnownFunction(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kFunctions = {"getdate", "getutcdate", "newid",
                                                                 "newsequentialid"};
  const std::string lower = lowerAscii(name);
  return std::find(kFunctions.begin(), kFunctions.end(), lower) != kFunctions.end();
}

// Length of the number at the start of v (digits, a decimal point, an exponent), 0 if none.
std::size_t numberLength(std::string_view v) {
  std::size_t i = 0;
  bool digits = false;
  while (i < v.size() && (std::isdigit(static_cast<unsigned char>(v[i])) != 0 || v[i] == '.')) {
    digits = digits || v[i] != '.';
    ++i;
  }
  if (!digits) {
    return 0;
  }
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < v.size() && (v[j] == '+' || v[j] == '-')) {
      ++j;
    }
    if (j < v.size() && std::isdigit(static_cast<unsigned char>(v[j])) != 0) {
      while (j < v.size() && std::isdigit(static_cast<unsigned char>(v[j])) != 0) {
        ++j;
      }
      i = j;
    }
  }
  return i;
}

// Length of the quoted text at the start of v ('...' with "''" inside), 0 if it is not closed.
std::size_t quotedLength(std::string_view v) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (v[i] == '\'') {
      if (i + 1 < v.size() && v[i + 1] == '\'') {
        ++i;
        continue;
      }
      return i + 1;
    }
    if (isControlChar(v[i])) {
      return 0;
    }
  }
  return 0;
}

// Whether an expression from the file can stand unquoted inside "Default (...)": numbers, quoted
// texts and the known functions, joined by arithmetic operators, in balanced parentheses. Anything
// else (a "=" in front, a name, a subquery, a comment, a separator) the server would reject with
// the whole CREATE TABLE, or it would say something other than a default.
bool standsAlone(std::string_view v) {
  int depth = 0;
  bool operand = false;  // the last thing read was a value: an operator or ")" may follow
  std::size_t i = 0;
  while (i < v.size()) {
    const char c = v[i];
    if (c == ' ' || ((c == '+' || c == '-') && !operand)) {
      ++i;  // a blank or a sign
    } else if (c == '(' && !operand) {
      ++depth;
      ++i;
    } else if (c == ')' && operand && depth > 0) {
      --depth;
      ++i;
    } else if ((c == '+' || c == '-' || c == '*' || c == '/' || c == '%') && operand &&
               !(c == '-' && i + 1 < v.size() && v[i + 1] == '-') &&
               !(c == '/' && i + 1 < v.size() && v[i + 1] == '*')) {
      operand = false;
      ++i;
    } else if (operand) {
      return false;
    } else if (const std::size_t n = numberLength(v.substr(i)); n > 0) {
      operand = true;
      i += n;
    } else if (c == '\'') {
      const std::size_t n = quotedLength(v.substr(i));
      if (n == 0) {
        return false;
      }
      operand = true;
      i += n;
    } else {
      std::size_t j = i;
      while (j < v.size() && (std::isalnum(static_cast<unsigned char>(v[j])) != 0 || v[j] == '_')) {
        ++j;
      }
      std::size_t k = j;
      while (k < v.size() && v[k] == ' ') {
        ++k;
      }
      if (j == i || !isKnownFunction(v.substr(i, j - i)) || v.substr(k, 2) != "()") {
        return false;
      }
      operand = true;
      i = k + 2;
    }
  }
  return operand && depth == 0;
}

}  // namespace

std::string defaultStrfilter(const std::string& S) {
  if (auto text = accessTextLiteral(S)) {
    return *text;
  }
  std::string_view v = S;
  while (!v.empty() && v.front() == '"') {
    v.remove_prefix(1);
  }
  while (!v.empty() && v.back() == '"') {
    v.remove_suffix(1);
  }
  while (!v.empty() && v.front() == '\'') {
    v.remove_prefix(1);
  }
  while (!v.empty() && v.back() == '\'') {
    v.remove_suffix(1);
  }
  return std::string(v);
}

std::string defaultStr(std::uint16_t DATA_TYPE, const std::optional<std::string>& COLUMN_DEFAULT,
                       ExecMode exec) {
  if (!COLUMN_DEFAULT) {
    return "";
  }
  std::string v = defaultStrfilter(*COLUMN_DEFAULT);
  switch (DATA_TYPE) {
    case oledb::kWChar: {
      std::string text = sqlText(v);
      if (exec == ExecMode::Asp) {
        text = doubleDoubleQuotes(text);
      }
      return " Default (" + text + ")";
    }
    case oledb::kBinary:
      return isHexDigits(v) ? " Default (0x" + v + ")" : "";
    case oledb::kBoolean:
      return std::string(" Default (") + (isTrueWord(v) ? "1" : "0") + ")";
    case oledb::kDate: {
      // Access takes blanks between a function's name and its parentheses ("Now ()").
      std::string lower = lowerAscii(v);
      std::erase(lower, ' ');
      if (lower == "now()" || lower == "date()" || lower == "time()") {
        v = "getdate()";
      } else if (!v.empty() && v.front() == '#') {
        if (auto date = unambiguousDate(v)) {
          v = *date;
        } else {
          std::replace(v.begin(), v.end(), '#', '\'');
        }
      }
      break;
    }
    case oledb::kGuid:
      // Access's new-GUID function has another name on the server.
      if (lowerAscii(v) == "genguid()") {
        v = "newid()";
      }
      break;
    default:
      break;
  }
  return standsAlone(v) ? " Default (" + v + ")" : "";
}

}  // namespace lumbrel
