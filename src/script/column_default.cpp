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

// Whether an expression from the file can stand unquoted inside "Default (...)" without ending
// the clause or the statement: balanced parentheses and quotes, no statement separator, no
// comment, no delimited name, no line break.
bool standsAlone(const std::string& v) {
  if (v.empty()) {
    return false;
  }
  int depth = 0;
  bool inText = false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(v[i]);
    const char next = i + 1 < v.size() ? v[i + 1] : '\0';
    if (c < 0x20 || c == '"') {
      return false;
    }
    if (inText) {
      inText = c != '\'';
      continue;
    }
    switch (c) {
      case '\'':
        inText = true;
        break;
      case '(':
        ++depth;
        break;
      case ')':
        if (--depth < 0) {
          return false;
        }
        break;
      case ';':
      case '[':
      case ']':
        return false;
      case '-':
        if (next == '-') {
          return false;
        }
        break;
      case '/':
        if (next == '*') {
          return false;
        }
        break;
      default:
        break;
    }
  }
  return !inText && depth == 0;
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
      std::string text = doubleSingleQuotes(v);
      if (exec == ExecMode::Asp) {
        text = doubleDoubleQuotes(text);
      }
      return " Default ('" + text + "')";
    }
    case oledb::kBinary:
      return isHexDigits(v) ? " Default (0x" + v + ")" : "";
    case oledb::kBoolean:
      return std::string(" Default (") + (isTrueWord(v) ? "1" : "0") + ")";
    case oledb::kDate: {
      const std::string lower = lowerAscii(v);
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
