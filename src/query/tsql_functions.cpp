// Jet's functions (VBA's, through the expression service) as T-SQL 2000.
#include <array>
#include <stdexcept>

#include "common/lower_text.h"
#include "common/text.h"
#include "query/jet_rules.h"
#include "query/tsql_writer_parts.h"

namespace lumbrel::query::detail {
namespace {

// Today at midnight, still a datetime (SQL Server 2000 has no date type).
constexpr std::string_view kToday = "DATEADD(day, DATEDIFF(day, 0, GETDATE()), 0)";

// Builds, without throwing, the error every function case throws: the name as written (through
// commentText), then the reason given by the caller.
Untranslatable noEquivalent(const std::string& name, std::string_view why) {
  return Untranslatable("函数 " + commentText(name) + " " + std::string(why));
}

// Gives the literal only when it is a text literal; any other node, or a number literal, gives
// nullptr, so callers can demand a fixed string such as an interval or a format.
const Literal* textLiteralOf(const Expr& e) {
  const auto* l = std::get_if<Literal>(&e.node);
  return l != nullptr && l->kind == LiteralKind::Text ? l : nullptr;
}

// The datepart of an interval argument, which must be a literal ("q", "yyyy", …).
std::string intervalOf(const FunctionCall& f) {
  // With no arguments at all, l stays null and the same error as for a non-literal is thrown, so
  // DateAdd() never reads past the end of args.
  const Literal* l = f.args.empty() ? nullptr : textLiteralOf(*f.args[0]);
  if (l == nullptr) {
    throw noEquivalent(f.name, "的时间间隔不是文字常量,SQL Server 的 datepart 必须写死");
  }
  // An empty result means the text names no datepart that datepartKeyword knows, e.g. a misspelt
  // interval.
  auto part = datepartKeyword(l->text);
  if (!part) {
    throw noEquivalent(f.name, "的时间间隔 \"" + commentText(l->text) + "\" 无效");
  }
  return *part;
}

// Whether an optional first-day-of-week / first-week-of-year argument is absent or VBA's
// default (1: Sunday, January 1), which is what the T-SQL form computes.
bool defaultWeekArgs(const FunctionCall& f, std::size_t from) {
  // Only a number literal spelled exactly "1" passes; an expression, a parameter or a literal
  // written as "01" counts as not default. When there are no arguments from `from` on, the loop
  // does not run and the answer is true.
  for (std::size_t i = from; i < f.args.size(); ++i) {
    const auto* l = std::get_if<Literal>(&f.args[i]->node);
    if (l == nullptr || l->kind != LiteralKind::Number || l->text != "1") {
      return false;
    }
  }
  return true;
}

}  // namespace

// Upper-cases ASCII letters only and leaves every other byte as it is, e.g. "stdevp" becomes
// "STDEVP"; the crosstab writer uses it to name its aggregate.
std::string aggregateSql(const std::string& lowered) {
  std::string upper = lowered;
  for (char& c : upper) {
    c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return upper;
}

// Bounds-checked access to argument i, written through value(); too few arguments give the
// argument-count error rather than an out_of_range.
std::string Writer::arg(const FunctionCall& f, std::size_t i) {
  if (i >= f.args.size()) {
    throw noEquivalent(f.name, "的参数个数不对");
  }
  return value(*f.args[i]);
}

// Several cases below read arguments with args.at(); catching out_of_range here turns any such
// missing argument into the same argument-count error. Other exceptions pass through unchanged.
std::string Writer::function(const FunctionCall& f) {
  try {
    return anyFunction(f);
  } catch (const std::out_of_range&) {
    // An argument the function needs is missing (CInt()): Jet would refuse the query as well.
    throw noEquivalent(f.name, "的参数个数不对");
  }
}

// Handles the branching functions, then hands the lowered name down a chain (function2,
// textFunction, conversion, dateFunction, aggregate). Each step returns for the names it knows and
// passes the rest on, and the last step throws for any name left, so a name that matches nowhere
// always ends as Untranslatable.
std::string Writer::anyFunction(const FunctionCall& f) {
  std::string name = lowerAscii(f.name);
  if (!name.empty() && name.back() == '$') {
    // "Left$" is lowered to "left$" and then becomes "left", so both spellings take the same case
    // below.
    name.pop_back();  // Left$, Mid$, …: the String-only forms
  }
  if (name == "iif") {
    if (f.args.size() != 3) {
      throw noEquivalent(f.name, "的参数个数不对");
    }
    // CASE takes the type of highest precedence among its branches: text beside a number must
    // be text on both sides (IIf(x, "n/a", 0)).
    const ValueType t1 = typeOf(*f.args[1]);
    const ValueType t2 = typeOf(*f.args[2]);
    // mixed holds only when exactly one branch is Text and neither is Null: IIf(x, "n/a", 0) is
    // mixed and both branches go through text(); IIf(x, Null, 0) is not, and stays as it is.
    const bool mixed = (t1 == ValueType::Text) != (t2 == ValueType::Text) &&
                       t1 != ValueType::Null && t2 != ValueType::Null;
    const auto branch = [&](const Expr& e) { return mixed ? text(e, value(e)) : value(e); };
    return "CASE WHEN " + predicate(*f.args[0]) + " THEN " + branch(*f.args[1]) + " ELSE " +
           branch(*f.args[2]) + " END";
  }
  if (name == "nz") {
    if (f.args.size() == 2) {
      // Nz(v, d) is a plain COALESCE; the default's type is left as written.
      return "COALESCE(" + arg(f, 0) + ", " + arg(f, 1) + ")";
    }
    // Nz without a default gives "" in a query; 0 where the value is a number.
    return "COALESCE(" + arg(f, 0) + (numericType(typeOf(*f.args.at(0))) ? ", 0)" : ", N'')");
  }
  if (name == "switch") {
    // Arguments come in condition/value pairs, so an empty or odd list is refused. The CASE has no
    // ELSE, so when no condition holds the result is NULL.
    if (f.args.empty() || f.args.size() % 2 != 0) {
      throw noEquivalent(f.name, "的参数个数不对");
    }
    std::string s = "CASE";
    for (std::size_t i = 0; i < f.args.size(); i += 2) {
      s += " WHEN " + predicate(*f.args[i]) + " THEN " + value(*f.args[i + 1]);
    }
    return s + " END";
  }
  if (name == "choose") {
    // The index is rounded half to even through halfEven with no target type, and WHEN i selects
    // args[i]: Choose(2, "a", "b") gives "b". An index outside 1..n matches no WHEN and gives
    // NULL. A call with no arguments fails at args.at(0) and becomes the argument-count error.
    std::string s = "CASE " + halfEven(*f.args.at(0), "");
    for (std::size_t i = 1; i < f.args.size(); ++i) {
      s += " WHEN " + std::to_string(i) + " THEN " + value(*f.args[i]);
    }
    return s + " END";
  }
  return function2(f, name);
}

std::string Writer::function2(const FunctionCall& f, const std::string& name) {
  // Functions written under another name with the same arguments in the same order; each argument
  // goes through number(). Int maps to FLOOR because both round toward minus infinity: Int(-8.4)
  // and FLOOR(-8.4) are both -9.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kSame = {{
      {"left", "LEFT"},
      {"right", "RIGHT"},
      {"ltrim", "LTRIM"},
      {"rtrim", "RTRIM"},
      {"ucase", "UPPER"},
      {"lcase", "LOWER"},
      {"space", "SPACE"},
      {"abs", "ABS"},
      {"sgn", "SIGN"},
      {"sqr", "SQRT"},
      {"exp", "EXP"},
      {"log", "LOG"},
      {"sin", "SIN"},
      {"cos", "COS"},
      {"tan", "TAN"},
      {"atn", "ATAN"},
      {"int", "FLOOR"},
  }};
  for (const auto& [jet, tsql] : kSame) {
    if (name == jet) {
      std::string s = std::string(tsql) + "(";
      for (std::size_t i = 0; i < f.args.size(); ++i) {
        s += (i > 0 ? ", " : "") + number(*f.args[i]);
      }
      return s + ")";
    }
  }
  if (name == "trim") {
    // T-SQL 2000 has no TRIM, so both sides are trimmed in turn.
    return "LTRIM(RTRIM(" + arg(f, 0) + "))";
  }
  if (name == "mid") {
    // Without a length, 2147483647 (the int maximum) lets SUBSTRING take the rest of the text from
    // the start position.
    return "SUBSTRING(" + arg(f, 0) + ", " + arg(f, 1) + ", " +
           (f.args.size() > 2 ? arg(f, 2) : std::string("2147483647")) + ")";
  }
  if (name == "len") {
    // LEN leaves out trailing blanks; a Memo (ntext) takes no "+".
    return typeOf(*f.args.at(0)) == ValueType::Memo
               ? "DATALENGTH(CAST(" + arg(f, 0) + " AS ntext)) / 2"
               : "(LEN(" + text(*f.args.at(0), arg(f, 0)) + " + N'.') - 1)";
  }
  if (name == "instr") {
    // InStr(text, sought) becomes CHARINDEX(sought, text) with the order swapped; the
    // three-argument InStr(start, text, sought) moves start to the end. Any other count, including
    // the four-argument form with a compare mode, is refused.
    if (f.args.size() == 2) {
      return "CHARINDEX(" + arg(f, 1) + ", " + arg(f, 0) + ")";
    }
    if (f.args.size() == 3) {
      return "CHARINDEX(" + arg(f, 2) + ", " + arg(f, 1) + ", " + arg(f, 0) + ")";
    }
    throw noEquivalent(f.name, "带比较方式参数,SQL Server 的比较由排序规则决定");
  }
  return textFunction(f, name);
}

std::string Writer::textFunction(const FunctionCall& f, const std::string& name) {
  // Replace with any other argument count matches nothing further down the chain and ends in the
  // final "no equivalent" error.
  if (name == "replace" && f.args.size() == 3) {
    return "REPLACE(" + arg(f, 0) + ", " + arg(f, 1) + ", " + arg(f, 2) + ")";
  }
  if (name == "string") {
    // A numeric second argument is a character code and goes through NCHAR; otherwise only its
    // first character repeats: String(3, "xy") becomes REPLICATE(LEFT(N'xy', 1), 3), i.e. "xxx".
    const bool code = numericType(typeOf(*f.args.at(1)));
    return "REPLICATE(" + (code ? "NCHAR(" + arg(f, 1) + ")" : "LEFT(" + arg(f, 1) + ", 1)") +
           ", " + arg(f, 0) + ")";
  }
  if (name == "chr" || name == "chrw") {
    // The W forms work on Unicode: ChrW maps to NCHAR and AscW to UNICODE, while Chr and Asc use
    // CHAR and ASCII.
    return std::string(name == "chr" ? "CHAR(" : "NCHAR(") + arg(f, 0) + ")";
  }
  if (name == "asc" || name == "ascw") {
    return std::string(name == "asc" ? "ASCII(" : "UNICODE(") + arg(f, 0) + ")";
  }
  if (name == "strcomp" && f.args.size() == 2) {
    const std::string a = arg(f, 0);
    const std::string b = arg(f, 1);
    // Each operand's text appears three times in the output. If either is NULL, no WHEN holds and
    // the CASE gives NULL. The three-argument form with a compare mode is not matched here and
    // ends as untranslatable.
    return "CASE WHEN " + a + " < " + b + " THEN -1 WHEN " + a + " = " + b + " THEN 0 WHEN " + a +
           " > " + b + " THEN 1 END";
  }
  if (name == "fix") {
    // Fix truncates toward zero. An integer-typed argument is already whole and is returned as it
    // is; otherwise ROUND with a nonzero third argument truncates, so Fix(-8.4) gives -8 where Int
    // gives -9.
    return isIntegerType(typeOf(*f.args.at(0))) ? arg(f, 0)
                                                : "ROUND(" + number(*f.args[0]) + ", 0, 1)";
  }
  if (name == "round") {
    return round(f);
  }
  if (name == "format") {
    return format(f);
  }
  return conversion(f, name);
}

std::string Writer::conversion(const FunctionCall& f, const std::string& name) {
  if (name == "cint" || name == "clng" || name == "cbyte") {
    // Each integer conversion rounds through halfEven into its target type: CInt to smallint, CLng
    // to int, CByte to tinyint.
    const char* type = name == "cint" ? "smallint" : name == "clng" ? "int" : "tinyint";
    return halfEven(*f.args.at(0), type);
  }
  if (name == "ccur") {
    return "CONVERT(money, " + number(*f.args.at(0)) + ")";
  }
  if (name == "cdbl") {
    return "CONVERT(float, " + number(*f.args.at(0)) + ")";
  }
  if (name == "csng") {
    return "CONVERT(real, " + number(*f.args.at(0)) + ")";
  }
  if (name == "cdec") {
    // The decimal is written with a fixed precision and scale of 28 and 10, whatever the
    // argument's own scale.
    return "CONVERT(decimal(28,10), " + number(*f.args.at(0)) + ")";
  }
  if (name == "cstr") {
    return text(*f.args.at(0), arg(f, 0));
  }
  if (name == "cbool") {
    // Jet's True is -1 and False is 0, so the predicate becomes -1 or 0, not a bit.
    return "CASE WHEN " + predicate(*f.args.at(0)) + " THEN -1 ELSE 0 END";
  }
  if (name == "cvar") {
    return arg(f, 0);
  }
  if (name == "cdate" || name == "datevalue") {
    // Only an argument already typed Date is accepted; text or numbers are refused. DateValue
    // drops the time by counting whole days from day 0 and adding them back, so 2004-03-05 14:30
    // becomes 2004-03-05 00:00.
    if (typeOf(*f.args.at(0)) != ValueType::Date) {
      throw noEquivalent(f.name, "按 Windows 区域设置解读文本或数字,SQL Server 上没有同样的转换");
    }
    return name == "cdate" ? arg(f, 0) : "DATEADD(day, DATEDIFF(day, 0, " + arg(f, 0) + "), 0)";
  }
  return dateFunction(f, name);
}

std::string Writer::dateFunction(const FunctionCall& f, const std::string& name) {
  if (name == "date") {
    return std::string(kToday);
  }
  if (name == "now") {
    return "GETDATE()";
  }
  if (name == "time") {
    // The time on Jet's day zero, 1899-12-30, as a time-only literal gives it.
    return "DATEADD(day, -2, CONVERT(datetime, CONVERT(char(8), GETDATE(), 108)))";
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kParts = {{
      {"year", "year"},
      {"month", "month"},
      {"day", "day"},
      {"hour", "hour"},
      {"minute", "minute"},
      {"second", "second"},
  }};
  for (const auto& [jet, part] : kParts) {
    if (name == jet) {
      return "DATEPART(" + std::string(part) + ", " + arg(f, 0) + ")";
    }
  }
  if (name == "dateadd") {
    // VBA rounds a fractional number of intervals; T-SQL would cut it.
    return "DATEADD(" + intervalOf(f) + ", " + halfEven(*f.args.at(1), "") + ", " + arg(f, 2) + ")";
  }
  if (name == "datediff") {
    const std::string part = intervalOf(f);
    // The weekday interval is refused, and so is any first-day or first-week argument (from index
    // 3 on) other than an absent one or a literal 1.
    if (part == "weekday" || !defaultWeekArgs(f, 3)) {
      throw noEquivalent(f.name, "按星期几或非星期日起始的周计数,SQL Server 的 DATEDIFF 无对应");
    }
    return "DATEDIFF(" + part + ", " + arg(f, 1) + ", " + arg(f, 2) + ")";
  }
  const bool weekday = name == "weekday";
  if (name == "datepart" || weekday) {
    // Weekday(date, [firstday]) has the date at index 0 and its options from 1. DatePart(interval,
    // date, [firstday], [firstweek]) has the date at 1 and options from 2. Only the weekday and
    // week intervals need their options checked.
    const std::string part = weekday ? "weekday" : intervalOf(f);
    const std::size_t date = weekday ? 0 : 1;
    const bool weekly = part == "weekday" || part == "week";
    if (weekly && !defaultWeekArgs(f, date + 1)) {
      throw noEquivalent(f.name, "指定了非星期日起始的周,SQL Server 无对应");
    }
    const std::string d = arg(f, date);
    if (part == "weekday") {
      // Sunday is 1 whatever SET DATEFIRST says, as in VBA.
      return "((DATEPART(weekday, " + d + ") + @@DATEFIRST - 1) % 7 + 1)";
    }
    if (part == "week") {
      // Weeks from Sunday to Saturday, the first holding January 1 (DATEDIFF's weeks always
      // start on Sunday).
      return "(DATEDIFF(week, DATEADD(year, DATEDIFF(year, 0, " + d + "), 0), " + d + ") + 1)";
    }
    return "DATEPART(" + part + ", " + d + ")";
  }
  if (name == "dateserial") {
    // The year is wrapped in parentheses because the argument may be an expression, and its text
    // is repeated in every branch. Years 0 to 29 go to the 2000s and 30 to 99 to the 1900s. The
    // result is built from day 0 (1900-01-01), so a month or day out of range rolls over:
    // DateSerial(2004, 13, 1) gives 2005-01-01.
    const std::string y = "(" + arg(f, 0) + ")";
    const std::string year = "CASE WHEN " + y + " BETWEEN 0 AND 29 THEN " + y + " + 2000 WHEN " +
                             y + " BETWEEN 30 AND 99 THEN " + y + " + 1900 ELSE " + y + " END";
    return "DATEADD(day, " + arg(f, 2) + " - 1, DATEADD(month, " + arg(f, 1) +
           " - 1, DATEADD(year, " + year + " - 1900, 0)))";
  }
  if (name == "timeserial") {
    // Each part is wrapped in parentheses because it may be an expression. The total seconds are
    // added to Jet's day zero: TimeSerial(1, 30, 0) adds 5400 seconds and gives 1899-12-30 01:30.
    return "DATEADD(second, (" + arg(f, 0) + ") * 3600 + (" + arg(f, 1) + ") * 60 + (" + arg(f, 2) +
           "), CAST('18991230' AS datetime))";
  }
  return aggregate(f, name);
}

std::string Writer::aggregate(const FunctionCall& f, const std::string& name) {
  // First and Last are not in this table; they are refused just after the loop.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kAggregates = {{
      {"count", "COUNT"},
      {"sum", "SUM"},
      {"avg", "AVG"},
      {"min", "MIN"},
      {"max", "MAX"},
      {"stdev", "STDEV"},
      {"stdevp", "STDEVP"},
      {"var", "VAR"},
      {"varp", "VARP"},
  }};
  for (const auto& [jet, tsql] : kAggregates) {
    if (name != jet) {
      continue;
    }
    // A star call such as Count(*) has no arguments, so it is written before anything reads args.
    if (f.star) {
      return std::string(tsql) + "(*)";
    }
    const Expr& x = *f.args.at(0);
    // Jet's Avg is a Double; SQL Server's AVG of whole numbers drops the fraction.
    if (name == "avg" && (isIntegerType(typeOf(x)) || typeOf(x) == ValueType::Unknown)) {
      return "AVG(CAST(" + number(x) + " AS float))";
    }
    // Count keeps its argument as a value, since it counts non-NULL rows of any type; the other
    // aggregates take it through number().
    return std::string(tsql) + "(" + (name == "count" ? value(x) : number(x)) + ")";
  }
  if (name == "first" || name == "last") {
    throw noEquivalent(f.name, "取任意顺序下的首/末一行的值,SQL Server 没有对应的聚合函数");
  }
  // The first-letter test only skips the comparisons for names that cannot be domain aggregates;
  // it changes no result.
  if (name.size() > 1 && name[0] == 'd' &&
      (name == "dlookup" || name == "dcount" || name == "dsum" || name == "davg" ||
       name == "dmin" || name == "dmax" || name == "dfirst" || name == "dlast" ||
       name == "dstdev" || name == "dvar")) {
    throw noEquivalent(f.name, "是域聚合函数,其条件是运行时才拼出的字符串");
  }
  // Reached by every name that no step of the chain took.
  throw noEquivalent(f.name, "在 SQL Server 上没有对应(VBA 或用户自定义函数)");
}

std::string Writer::round(const FunctionCall& f) {
  const Expr& x = *f.args.at(0);
  int places = 0;
  // The place count must be a literal of one or two digits, so places ranges over 0 to 99 and stoi
  // cannot overflow. A negative number, a parameter or an expression is refused.
  if (f.args.size() > 1) {
    const auto* l = std::get_if<Literal>(&f.args[1]->node);
    if (l == nullptr || l->kind != LiteralKind::Number ||
        l->text.find_first_not_of("0123456789") != std::string::npos || l->text.size() > 2) {
      throw noEquivalent(f.name, "的小数位数不是非负整数常量");
    }
    places = std::stoi(l->text);
  }
  // Banker's rounding: a value halfway between two steps goes to the even one. A decimal
  // operand is taken as float, as VBA takes it, so that ROUND cannot overflow its type.
  const std::string scale = "1" + std::string(static_cast<std::size_t>(places), '0');
  const std::string v = "CAST(" + number(x) + " AS float)";
  const std::string y = places == 0 ? v : "(" + v + " * " + scale + ")";
  const std::string fl = "FLOOR(" + y + ")";
  // Adds 1 when the floor is odd and 0 when it is even. ABS is needed because T-SQL's % keeps the
  // sign: 2.5 gives 2 + 0 = 2; 3.5 gives 3 + 1 = 4; -2.5 gives -3 + ABS(-1) = -2.
  std::string even = fl + " + ABS(CAST(" + fl + " AS bigint) % 2)";
  if (places > 0) {
    // With places 2, 1.125 scales to 112.5, whose floor 112 is even; dividing by 100 gives 1.12.
    even = "(" + even + ") / " + scale;
  }
  // Only an exact half takes the even branch; every other value goes to ROUND, which cannot meet a
  // halfway value there.
  return "CASE WHEN " + y + " - " + fl + " = 0.5 THEN " + even + " ELSE ROUND(" + v + ", " +
         std::to_string(places) + ") END";
}

std::string Writer::format(const FunctionCall& f) {
  // Only the two-argument form with a text-literal format over a Date-typed value is accepted. The
  // pattern is lowered, so "YYYY" and "yyyy" match the same case.
  const Literal* fmt = f.args.size() == 2 ? textLiteralOf(*f.args[1]) : nullptr;
  if (fmt == nullptr || typeOf(*f.args[0]) != ValueType::Date) {
    throw noEquivalent(f.name, "的格式依 Windows 区域设置或不是日期的固定格式");
  }
  const std::string d = arg(f, 0);
  const std::string pattern = lowerAscii(fmt->text);
  // Pads to two digits: month 5 gives RIGHT(N'05', 2) = '05', and month 12 gives RIGHT(N'012', 2)
  // = '12'.
  const std::string two = "RIGHT(N'0' + CONVERT(nvarchar(2), DATEPART(";
  if (pattern == "yyyy") {
    return "DATENAME(year, " + d + ")";
  }
  if (pattern == "q") {
    return "DATENAME(quarter, " + d + ")";
  }
  if (pattern == "m" || pattern == "d") {
    // One-letter m and d give the number without padding, e.g. '5'.
    return "CONVERT(nvarchar(2), DATEPART(" + std::string(pattern == "m" ? "month" : "day") + ", " +
           d + "))";
  }
  if (pattern == "mm" || pattern == "dd") {
    return two + (pattern == "mm" ? "month" : "day") + ", " + d + ")), 2)";
  }
  if (pattern == "yy") {
    // DATENAME gives the four-digit year as text, and its last two characters are kept: 2004 gives
    // '04'.
    return "RIGHT(DATENAME(year, " + d + "), 2)";
  }
  throw noEquivalent(f.name, "的格式 \"" + commentText(fmt->text) + "\" 依 Windows 区域设置");
}

}  // namespace lumbrel::query::detail
