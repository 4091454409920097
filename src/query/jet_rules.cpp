/*
 * Turns the pieces of Jet SQL that need no tree into T-SQL 2000 text: date literals, Like
 * patterns, datepart intervals, parameter types and names, and output names. A date literal first
 * goes through dateTokens. takeTime then lifts out any time and takeDate reads the tokens that
 * remain; both write into one JetDateTime and throw Untranslatable through badDate, and
 * isoDateText prints the result. likePattern walks the pattern once, handing each bracketed class
 * to appendLikeClass and each other character to appendLikeLiteral. parameterName keeps names
 * unique case-insensitively against the caller's `taken` list, and uniqueNames does so within one
 * call.
 */
#include "query/jet_rules.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_set>

#include "common/lower_text.h"
#include "common/quoting.h"
#include "common/text.h"

namespace lumbrel::query {
namespace {

constexpr int kFirstDatetimeYear = 1753;  // SQL Server's datetime holds nothing earlier
constexpr int kLastYear = 9999;
constexpr int kCenturyPivot = 30;                // two-digit years below it are 20xx, the rest 19xx
constexpr std::size_t kMaxParameterBytes = 100;  // well inside T-SQL's 128 characters

// One lexical piece of a date literal. text is lowered: for a Separator it is the single
// character, and for a Number it is its digits, whose count tells a two-digit year from a longer
// one. value is set for Number tokens only.
struct DateToken {
  enum class Kind { Number, Word, Separator } kind = Kind::Separator;
  std::string text;
  int value = 0;
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Splits the text into runs of digits, runs of ASCII letters and single other characters, dropping
// spaces and tabs. Example: "Jan 31, 1997 10:30 PM" gives jan, 31, ",", 1997, 10, ":", 30, pm.
std::vector<DateToken> dateTokens(std::string_view text) {
  std::vector<DateToken> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    std::size_t j = i + 1;
    DateToken token;
    if (isDigit(c)) {
      while (j < text.size() && isDigit(text[j])) {
        ++j;
      }
      // A run of six or more digits gets 99999, which is above kLastYear, so a year read from it
      // fails the range check in takeDate. A shorter run goes through stoi and stays far inside
      // int.
      token.kind = DateToken::Kind::Number;
      // Only the length matters beyond four digits: such a number is no part of a date.
      token.value = j - i > 5 ? 99999 : std::stoi(std::string(text.substr(i, j - i)));
    } else if (isAsciiLetter(c)) {
      while (j < text.size() && isAsciiLetter(text[j])) {
        ++j;
      }
      token.kind = DateToken::Kind::Word;
    } else if (c == ' ' || c == '\t') {
      i = j;
      continue;
    }
    token.text = lowerAscii(text.substr(i, j - i));
    tokens.push_back(std::move(token));
    i = j;
  }
  return tokens;
}

// The month of an English month name or its first three letters or more; 0 for any other word.
int monthOfName(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "january", "february", "march",     "april",   "may",      "june",
      "july",    "august",   "september", "october", "november", "december"};
  // Fewer than three letters never match, so "ma" is neither March nor May. A word longer than a
  // month's name fails the prefix test. Example: "sept" gives 9.
  if (word.size() < 3) {
    return 0;
  }
  for (std::size_t m = 0; m < kMonths.size(); ++m) {
    if (kMonths[m].substr(0, word.size()) == word) {
      return static_cast<int>(m) + 1;
    }
  }
  return 0;
}

int daysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 1900 is not a leap year and 2000 is. month must be 1-12 because it indexes
  // kDays; takeDate tests the month before calling.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

Untranslatable badDate(std::string_view text, std::string_view why) {
  return Untranslatable("日期 #" + commentText(text) + "# " + std::string(why));
}

// Takes the time h:mm[:ss] [AM|PM] (or h AM|PM) out of the tokens into `date`; the tokens left
// are the date's.
void takeTime(std::string_view text, std::vector<DateToken>& tokens, JetDateTime& date) {
  using Kind = DateToken::Kind;
  // start stays at tokens.size() when no number is followed by ":" or am/pm, which means the text
  // has no time. Only the first such number starts the time: in "1/31/1997 10:30 PM" that number
  // is 10, not 1, because 1 is followed by "/".
  std::size_t start = tokens.size();
  std::size_t end = start;
  for (std::size_t k = 0; k + 1 < tokens.size(); ++k) {
    const bool colon = tokens[k + 1].text == ":";
    const bool meridiem = tokens[k + 1].text == "am" || tokens[k + 1].text == "pm";
    if (tokens[k].kind == Kind::Number && (colon || meridiem)) {
      start = k;
      break;
    }
  }
  if (start == tokens.size()) {
    return;
  }
  std::vector<int> parts{tokens[start].value};
  end = start + 1;
  // Takes up to three colon-joined numbers as hours, minutes and seconds. A fourth ":" group stays
  // among the date tokens, where takeDate rejects the ":".
  while (end + 1 < tokens.size() && tokens[end].text == ":" &&
         tokens[end + 1].kind == Kind::Number && parts.size() < 3) {
    parts.push_back(tokens[end + 1].value);
    end += 2;
  }
  std::string meridiem;
  if (end < tokens.size() && (tokens[end].text == "am" || tokens[end].text == "pm")) {
    meridiem = tokens[end].text;
    ++end;
  }
  // Missing minutes and seconds become 0, so "10 PM" is 22:00:00.
  parts.resize(3, 0);
  int hour = parts[0];
  if (!meridiem.empty()) {
    if (hour < 1 || hour > 12) {
      throw badDate(text, "的时刻不存在");
    }
    // 12 AM becomes 0 and 12 PM stays 12. Example: 10 PM gives 10 % 12 + 12 = 22.
    hour = hour % 12 + (meridiem == "pm" ? 12 : 0);
  }
  // Without a meridiem the hour is read as 0-23, so "24:00" is rejected. No value can be negative,
  // because Number tokens hold only digits.
  if (hour > 23 || parts[1] > 59 || parts[2] > 59) {
    throw badDate(text, "的时刻不存在");
  }
  date.hour = hour;
  date.minute = parts[1];
  date.second = parts[2];
  date.has_time = true;
  // Erasing the time leaves only date tokens for takeDate, so the time may stand before or after
  // the date.
  tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(start),
               tokens.begin() + static_cast<std::ptrdiff_t>(end));
}

int fullYear(const DateToken& token) {
  // A one- or two-digit year pivots at kCenturyPivot: "97" gives 1997 and "05" gives 2005. Three
  // or more digits are taken as written, so "097" is year 97 and later fails the 1753 check.
  if (token.text.size() <= 2) {
    return token.value < kCenturyPivot ? 2000 + token.value : 1900 + token.value;
  }
  return token.value;
}

// Reads the date tokens (numbers and month names, separators / - . , between them) into `date`.
void takeDate(std::string_view text, const std::vector<DateToken>& tokens, JetDateTime& date) {
  using Kind = DateToken::Kind;
  // parts holds the numbers and the one month name, in order. name_at records where the name
  // stood, and that position picks the layout read below.
  std::vector<const DateToken*> parts;
  int named_month = 0;
  std::size_t name_at = 0;
  for (const DateToken& token : tokens) {
    if (token.kind == Kind::Separator) {
      if (token.text != "/" && token.text != "-" && token.text != "," && token.text != ".") {
        throw badDate(text, "不是 Jet 能读的日期");
      }
      continue;
    }
    if (token.kind == Kind::Word) {
      // A second word, or a word that is no month name, makes the literal unreadable. So does any
      // separator other than / - , and . (checked above).
      if (named_month != 0 || monthOfName(token.text) == 0) {
        throw badDate(text, "不是 Jet 能读的日期");
      }
      named_month = monthOfName(token.text);
      name_at = parts.size();
    }
    parts.push_back(&token);
  }
  // No parts left means the literal was a time alone, so the date keeps Jet's day zero from
  // JetDateTime's defaults.
  if (parts.empty()) {
    return;
  }
  if (parts.size() != 3) {
    throw badDate(text,
                  parts.size() == 2 ? "没有年份,其值取决于查询运行的年份" : "不是 Jet 能读的日期");
  }
  const auto number = [&](std::size_t k) { return parts[k]->value; };
  if (named_month != 0) {
    // Jan 31 1997, 31-Jan-97, 1997-Jan-31
    date.month = named_month;
    // With the name first ("Jan 31 1997") the order is day then year. With the name second, a
    // leading number of three or more digits is a year ("1997-Jan-31"); otherwise it is a day
    // ("31-Jan-97"). A name in the last place is not read.
    if (name_at == 0) {
      date.day = number(1);
      date.year = fullYear(*parts[2]);
    } else if (name_at == 1 && parts[0]->text.size() >= 3) {
      date.year = fullYear(*parts[0]);
      date.day = number(2);
    } else if (name_at == 1) {
      date.day = number(0);
      date.year = fullYear(*parts[2]);
    } else {
      throw badDate(text, "不是 Jet 能读的日期");
    }
  } else if (parts[0]->text.size() >= 3) {
    date.year = fullYear(*parts[0]);
    date.month = number(1);
    date.day = number(2);
  } else {
    date.month = number(0);
    date.day = number(1);
    date.year = fullYear(*parts[2]);
  }
  // The month bounds are tested before daysInMonth is called, so its table index stays valid.
  // Example: "31/1/1997" fails here, because month 31 does not exist.
  if (date.year > kLastYear || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > daysInMonth(date.year, date.month)) {
    throw badDate(text, "不存在(Access 会调换日与月来读它,查询的本意无从确定)");
  }
  if (date.year < kFirstDatetimeYear) {
    throw badDate(text, "早于 1753 年,SQL Server 2000 的 datetime 无法表示");
  }
  date.has_date = true;
}

// The character of a Like pattern as a literal of a T-SQL LIKE pattern.
void appendLikeLiteral(std::string& out, char c) {
  // Brackets make T-SQL's %, _ and [ literal, so "50%" becomes "50[%]".
  if (c == '%' || c == '_' || c == '[') {
    out += '[';
    out += c;
    out += ']';
  } else {
    out += c;
  }
}

// A Jet class [..] (the text between the brackets) as a T-SQL LIKE class.
void appendLikeClass(std::string& out, std::string_view content, std::string_view jet) {
  if (content.empty()) {
    return;  // Jet's [] matches the empty text: nothing to match
  }
  const bool negated = content[0] == '!';
  if (negated) {
    content.remove_prefix(1);
    if (content.empty()) {
      throw Untranslatable("Like 模式 \"" + commentText(jet) + "\" 中的 [!] 含义不明");
    }
  }
  // A one-character class is just that character: [*] gives "*" and [%] gives "[%]".
  if (!negated && content.size() == 1) {
    appendLikeLiteral(out, content[0]);
    return;
  }
  std::string inside(content);
  if (!negated && inside[0] == '^') {
    // A leading ^ would negate the T-SQL class; anywhere else it is the character itself.
    inside = inside.substr(1) + "^";
  }
  out += negated ? "[^" : "[";
  out += inside;
  out += ']';
}

}  // namespace

JetDateTime parseJetDate(std::string_view text) {
  // The time is taken out first so that its colons and am/pm are gone before takeDate, which would
  // reject them. An empty or blank text leaves both flags false and is rejected below.
  std::vector<DateToken> tokens = dateTokens(text);
  JetDateTime date;
  takeTime(text, tokens, date);
  takeDate(text, tokens, date);
  if (!date.has_date && !date.has_time) {
    throw badDate(text, "不是 Jet 能读的日期");
  }
  return date;
}

std::string isoDateText(const JetDateTime& date) {
  // 32 bytes hold the longer form, which is 21 characters with its quotes for a year of up to four
  // digits. A date without a time uses the undashed form.
  std::array<char, 32> buffer{};
  if (date.has_time) {
    std::snprintf(buffer.data(), buffer.size(), "'%04d-%02d-%02dT%02d:%02d:%02d'", date.year,
                  date.month, date.day, date.hour, date.minute, date.second);
  } else {
    std::snprintf(buffer.data(), buffer.size(), "'%04d%02d%02d'", date.year, date.month, date.day);
  }
  return buffer.data();
}

std::string likePattern(std::string_view jet, bool ansi) {
  std::string out;
  out.reserve(jet.size() + 8);
  // Example with ansi false: "a*[!0-9]#" gives "a%[^0-9][0-9]". A class ends at the first "]"
  // after its "[". A "]" outside any class is copied as it stands.
  for (std::size_t i = 0; i < jet.size(); ++i) {
    const char c = jet[i];
    if (c == '[') {
      const std::size_t close = jet.find(']', i + 1);
      if (close == std::string_view::npos) {
        throw Untranslatable("Like 模式 \"" + commentText(jet) + "\" 的 [ 没有配对的 ]");
      }
      appendLikeClass(out, jet.substr(i + 1, close - i - 1), jet);
      i = close;
    } else if (ansi) {
      out += c;
    } else if (c == '*') {
      out += '%';
    } else if (c == '?') {
      out += '_';
    } else if (c == '#') {
      out += "[0-9]";
    } else {
      appendLikeLiteral(out, c);
    }
  }
  return out;
}

std::optional<std::string> datepartKeyword(std::string_view interval) {
  // The whole lowered text must match exactly, so "YYYY" gives year, "y" gives dayofyear and "yy"
  // gives nullopt.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kParts = {{
      {"yyyy", "year"},
      {"q", "quarter"},
      {"m", "month"},
      {"y", "dayofyear"},
      {"d", "day"},
      {"w", "weekday"},
      {"ww", "week"},
      {"h", "hour"},
      {"n", "minute"},
      {"s", "second"},
  }};
  const std::string lowered = lowerAscii(interval);
  for (const auto& [jet, tsql] : kParts) {
    if (lowered == jet) {
      return std::string(tsql);
    }
  }
  return std::nullopt;
}

std::string parameterType(JetType type, std::optional<int> size) {
  // Text sizes are clamped to 1-4000, so Text(5000) gives nvarchar(4000) and an unsized Text gives
  // nvarchar(255). Binary is clamped to 1-8000, with 510 when no size is given. JetType::Value
  // falls through to nvarchar(255).
  constexpr int kMaxNvarchar = 4000;
  switch (type) {
    case JetType::Boolean:
      return "bit";
    case JetType::Byte:
      return "tinyint";
    case JetType::Short:
      return "smallint";
    case JetType::Long:
      return "int";
    case JetType::Single:
      return "real";
    case JetType::Double:
      return "float";
    case JetType::Currency:
      return "money";
    case JetType::Decimal:
      return "decimal(38,10)";
    case JetType::DateTime:
      return "datetime";
    case JetType::Text:
      return "nvarchar(" + std::to_string(std::clamp(size.value_or(255), 1, kMaxNvarchar)) + ")";
    case JetType::Memo:
      return "nvarchar(4000)";
    case JetType::Binary:
      return "varbinary(" + std::to_string(std::clamp(size.value_or(510), 1, 8000)) + ")";
    case JetType::LongBinary:
      return "image";
    case JetType::Guid:
      return "uniqueidentifier";
    case JetType::Value:
      break;
  }
  return "nvarchar(255)";
}

std::string parameterType(ValueType type) {
  // Integer maps to Jet's Short, which gives smallint. Text, Unknown and Null fall through to an
  // unsized Text, which gives nvarchar(255).
  switch (type) {
    case ValueType::Boolean:
      return parameterType(JetType::Boolean, std::nullopt);
    case ValueType::Byte:
      return parameterType(JetType::Byte, std::nullopt);
    case ValueType::Integer:
      return parameterType(JetType::Short, std::nullopt);
    case ValueType::Long:
      return parameterType(JetType::Long, std::nullopt);
    case ValueType::Single:
      return parameterType(JetType::Single, std::nullopt);
    case ValueType::Double:
      return parameterType(JetType::Double, std::nullopt);
    case ValueType::Currency:
      return parameterType(JetType::Currency, std::nullopt);
    case ValueType::Decimal:
      return parameterType(JetType::Decimal, std::nullopt);
    case ValueType::Date:
      return parameterType(JetType::DateTime, std::nullopt);
    case ValueType::Memo:
      return parameterType(JetType::Memo, std::nullopt);
    case ValueType::Binary:
      return parameterType(JetType::Binary, std::nullopt);
    case ValueType::LongBinary:
      return parameterType(JetType::LongBinary, std::nullopt);
    case ValueType::Guid:
      return parameterType(JetType::Guid, std::nullopt);
    case ValueType::Text:
    case ValueType::Unknown:
    case ValueType::Null:
      break;
  }
  return parameterType(JetType::Text, std::nullopt);
}

std::string textLiteral(std::string_view text) {
  return sqlText(text, true);
}

std::string parameterName(std::string_view jetName, bool formReference,
                          std::vector<std::string>& taken) {
  // A form reference keeps only what follows its last "!" or "."; a plain parameter keeps its
  // dots, which the loop below turns into "_".
  std::string_view base = jetName;
  if (formReference) {
    const std::size_t last = base.find_last_of("!.");
    if (last != std::string_view::npos) {
      base.remove_prefix(last + 1);
    }
  }
  std::string name;
  for (const char c : base) {
    const bool ok = isAsciiLetter(c) || isDigit(c) || c == '_' || c == '$' || c == '#' ||
                    static_cast<unsigned char>(c) >= 0x80;
    name += ok ? c : '_';
  }
  // The cut at 100 bytes backs off while the first dropped byte is a UTF-8 continuation byte, so
  // no multi-byte character is split.
  if (name.size() > kMaxParameterBytes) {
    std::size_t cut = kMaxParameterBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    name.resize(cut);
  }
  // An empty jetName, or a form reference ending in "!" or ".", leaves the name empty; it becomes
  // "p".
  if (name.empty()) {
    name = "p";
  }
  const auto used = [&](const std::string& candidate) {
    const std::string lowered = lowerText(candidate);
    return std::any_of(taken.begin(), taken.end(),
                       [&](const std::string& t) { return lowerText(t) == lowered; });
  };
  // Example: "Forms!Orders!Order ID" gives "@Order_ID". If `taken` already holds "@order_id", the
  // result is "@Order_ID_2". Suffixes are tried from 2 upward until no taken name matches
  // case-insensitively.
  std::string candidate = "@" + name;
  for (int n = 2; used(candidate); ++n) {
    candidate = "@" + name + "_" + std::to_string(n);
  }
  taken.push_back(candidate);
  return candidate;
}

std::vector<std::string> uniqueNames(const std::vector<std::string>& names) {
  // seen holds every original name, so a suffix never takes a name that appears elsewhere in the
  // list. Example: ["A", "a", "a_2"] gives ["A", "a_3", "a_2"], because "a_2" is skipped for the
  // second name while the third one holds it.
  std::unordered_set<std::string> seen;
  for (const std::string& name : names) {
    seen.insert(lowerText(name));
  }
  std::unordered_set<std::string> given;
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    std::string candidate = name;
    if (!given.insert(lowerText(candidate)).second) {
      for (int n = 2;; ++n) {
        candidate = name + "_" + std::to_string(n);
        const std::string lowered = lowerText(candidate);
        if (seen.count(lowered) == 0 && given.insert(lowered).second) {
          break;
        }
      }
    }
    out.push_back(std::move(candidate));
  }
  return out;
}

}  // namespace lumbrel::query
