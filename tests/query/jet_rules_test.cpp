/*
 * Tests for the rules that carry Jet pieces into T-SQL: date literals to ISO text, Like and ALike
 * patterns, DatePart interval codes, parameter types, Unicode text literals, parameter names made
 * unique, and column names made unique without regard to case. The parameterised suites use each
 * case's label as its test name.
 */
#include "query/jet_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumbrel::query {
namespace {

// Shared by three suites, and expected means something different in each: ISO text, a substring
// the refusal message must contain, or a keyword.
struct TextCase {
  const char* label;
  const char* input;
  const char* expected;
};

// The label becomes the gtest parameter name, so labels must be unique within a suite and use only
// letters, digits and underscores.
std::string caseLabel(const ::testing::TestParamInfo<TextCase>& info) {
  return info.param.label;
}

// Jet date literals (the text between the #s) and the T-SQL text of the same moment.
class JetDateTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(JetDateTest, IsTheSameMomentInIsoForm) {
  EXPECT_EQ(isoDateText(parseJetDate(GetParam().input)), GetParam().expected);
}

// A date alone renders as 'yyyymmdd' and a date with a time as 'yyyy-mm-ddThh:mm:ss'. Numeric
// dates read month first unless the year leads. Two-digit years 30 to 99 land in 19xx and 00 to 29
// in 20xx, so "12/31/30" gives '19301231'. A time alone takes the day 1899-12-30, 12 AM is hour 00
// and 12 PM is hour 12, and 1753 is the earliest year accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, JetDateTest,
    ::testing::Values(TextCase{"month_first", "1/31/1997", "'19970131'"},
                      TextCase{"two_digit_year_19xx", "1/1/97", "'19970101'"},
                      TextCase{"two_digit_year_30_is_1930", "12/31/30", "'19301231'"},
                      TextCase{"two_digit_year_29_is_2029", "6/15/29", "'20290615'"},
                      TextCase{"two_digit_year_00", "2/29/00", "'20000229'"},
                      TextCase{"dashes", "1-31-1997", "'19970131'"},
                      TextCase{"year_first", "1997-01-31", "'19970131'"},
                      TextCase{"year_first_slashes", "1997/1/31", "'19970131'"},
                      TextCase{"month_name_first", "Jan 31, 1997", "'19970131'"},
                      TextCase{"day_month_name_year", "31-Jan-97", "'19970131'"},
                      TextCase{"full_month_name", "31 January 1997", "'19970131'"},
                      TextCase{"with_time_am", "1/31/1997 10:30:00 AM", "'1997-01-31T10:30:00'"},
                      TextCase{"with_time_pm", "1/31/1997 1:05 PM", "'1997-01-31T13:05:00'"},
                      TextCase{"twelve_am_is_midnight", "1/31/1997 12:00:00 AM",
                               "'1997-01-31T00:00:00'"},
                      TextCase{"twelve_pm_is_noon", "1/31/1997 12:15 pm", "'1997-01-31T12:15:00'"},
                      TextCase{"time_24h", "1/31/1997 23:59:59", "'1997-01-31T23:59:59'"},
                      TextCase{"time_only_on_day_zero", "10:30", "'1899-12-30T10:30:00'"},
                      TextCase{"time_only_hour_pm", "10 PM", "'1899-12-30T22:00:00'"},
                      TextCase{"first_datetime_year", "1/1/1753", "'17530101'"},
                      TextCase{"blanks_around", " 3/4/2001 ", "'20010304'"}),
    caseLabel);

class JetDateRefusedTest : public ::testing::TestWithParam<TextCase> {};

// Each refusal must throw Untranslatable, and its message must contain both the literal wrapped in
// "#" and the expected substring.
TEST_P(JetDateRefusedTest, IsUntranslatableAndNamesTheLiteral) {
  try {
    parseJetDate(GetParam().input);
    FAIL() << "accepted " << GetParam().input;
  } catch (const Untranslatable& e) {
    EXPECT_NE(std::string(e.what()).find(std::string("#") + GetParam().input + "#"),
              std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam().expected), std::string::npos) << e.what();
  }
}

// Refused inputs: parts out of range (which are not read some other way), a missing year, years
// before 1753 including three-digit years, impossible times, and text that is not a date at all,
// including empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, JetDateRefusedTest,
    ::testing::Values(
        // Access reads 13/1/97 as 13 January: a spun date is not what the text says.
        TextCase{"month_13", "13/1/97", "不存在"}, TextCase{"february_30", "2/30/1997", "不存在"},
        TextCase{"not_leap_year", "2/29/1900", "不存在"},
        TextCase{"day_zero", "1/0/1997", "不存在"}, TextCase{"no_year", "1/31", "没有年份"},
        TextCase{"before_datetime", "12/31/1752", "1753"},
        TextCase{"three_digit_year", "1/1/100", "1753"},
        TextCase{"hour_25", "1/1/1997 25:00", "时刻"}, TextCase{"minute_60", "10:60", "时刻"},
        TextCase{"pm_hour_13", "13:00 PM", "时刻"}, TextCase{"words", "yesterday", "Jet"},
        TextCase{"empty", "", "Jet"}, TextCase{"semicolon", "1;1;1997", "Jet"}),
    caseLabel);

// Like patterns: Jet's wildcards against T-SQL's.
struct LikeCase {
  const char* label;
  const char* jet;
  // Set when the pattern comes from ALike, where % and _ are already the wildcards and Jet's own
  // are literal.
  bool ansi;
  const char* expected;
};

class LikePatternTest : public ::testing::TestWithParam<LikeCase> {};

TEST_P(LikePatternTest, MatchesWhatJetMatches) {
  EXPECT_EQ(likePattern(GetParam().jet, GetParam().ansi), GetParam().expected);
}

// "*" becomes "%", "?" becomes "_", "#" becomes "[0-9]" and "[!" becomes "[^". A % or _ that Jet
// treats literally is bracketed, so "50%*" gives "50[%]%". A one-character class holding a Jet
// wildcard unwraps to the bare character. An empty class is dropped. A "^" inside a class is
// literal in Jet, so it moves to the end: "[^a]" gives "[a^]".
INSTANTIATE_TEST_SUITE_P(
    Cases, LikePatternTest,
    ::testing::Values(LikeCase{"star", "A*", false, "A%"},
                      LikeCase{"question", "?b?", false, "_b_"},
                      LikeCase{"hash_is_digit", "#1", false, "[0-9]1"},
                      LikeCase{"negated_class", "[!a-c]*", false, "[^a-c]%"},
                      LikeCase{"class_kept", "[a-c]x", false, "[a-c]x"},
                      LikeCase{"literal_percent", "50%*", false, "50[%]%"},
                      LikeCase{"literal_underscore", "a_b", false, "a[_]b"},
                      LikeCase{"literal_open_bracket_class", "[[]x", false, "[[]x"},
                      LikeCase{"bracketed_star", "[*]x", false, "*x"},
                      LikeCase{"bracketed_question", "x[?]", false, "x?"},
                      LikeCase{"bracketed_hash", "[#]1", false, "#1"},
                      LikeCase{"empty_class", "a[]b", false, "ab"},
                      LikeCase{"caret_is_no_negation", "[^a]", false, "[a^]"},
                      LikeCase{"lone_caret", "[^]", false, "^"},
                      LikeCase{"closing_bracket_plain", "a]", false, "a]"},
                      LikeCase{"chinese", "张*", false, "张%"},
                      LikeCase{"alike_percent", "A%_", true, "A%_"},
                      LikeCase{"alike_star_literal", "A*?#", true, "A*?#"},
                      LikeCase{"alike_negated_class", "[!x]%", true, "[^x]%"}),
    [](const ::testing::TestParamInfo<LikeCase>& info) { return info.param.label; });

// An unclosed "[" and a "[!]" with nothing to negate have no T-SQL form and must throw.
TEST(LikePatternRefusedTest, UnclosedClassAndBareNegation) {
  for (const char* pattern : {"a[bc", "[", "[!]"}) {
    EXPECT_THROW(likePattern(pattern, false), Untranslatable) << pattern;
  }
}

class DatepartTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DatepartTest, NamesTheKeyword) {
  EXPECT_EQ(datepartKeyword(GetParam().input).value_or("<none>"), GetParam().expected);
}

// Codes match case-insensitively, "h" is hour and "n" is minute. Only the codes listed map, so
// "yy" has no keyword.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatepartTest,
    ::testing::Values(TextCase{"year", "yyyy", "year"}, TextCase{"quarter", "q", "quarter"},
                      TextCase{"month", "m", "month"}, TextCase{"day_of_year", "y", "dayofyear"},
                      TextCase{"day", "d", "day"}, TextCase{"weekday", "w", "weekday"},
                      TextCase{"week", "ww", "week"}, TextCase{"hour_is_not_h", "h", "hour"},
                      TextCase{"minute_is_n", "n", "minute"}, TextCase{"second", "s", "second"},
                      TextCase{"upper_case", "YYYY", "year"}, TextCase{"unknown", "yy", "<none>"},
                      TextCase{"empty", "", "<none>"}),
    caseLabel);

// Text defaults to nvarchar(255) and is capped at nvarchar(4000): a size of 100000 gives
// nvarchar(4000). Memo maps to nvarchar(4000), and Value, like an unknown ValueType, to
// nvarchar(255).
TEST(ParameterTypeTest, JetDeclarationsMapToSqlServer2000Types) {
  struct Case {
    JetType type;
    std::optional<int> size;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {JetType::DateTime, std::nullopt, "datetime"},
      {JetType::Currency, std::nullopt, "money"},
      {JetType::Text, std::nullopt, "nvarchar(255)"},
      {JetType::Text, 50, "nvarchar(50)"},
      {JetType::Text, 100000, "nvarchar(4000)"},
      {JetType::Short, std::nullopt, "smallint"},
      {JetType::Long, std::nullopt, "int"},
      {JetType::Boolean, std::nullopt, "bit"},
      {JetType::Byte, std::nullopt, "tinyint"},
      {JetType::Single, std::nullopt, "real"},
      {JetType::Double, std::nullopt, "float"},
      {JetType::Memo, std::nullopt, "nvarchar(4000)"},
      {JetType::Guid, std::nullopt, "uniqueidentifier"},
      {JetType::Binary, std::nullopt, "varbinary(510)"},
      {JetType::LongBinary, std::nullopt, "image"},
      {JetType::Value, std::nullopt, "nvarchar(255)"},
  };
  for (const Case& c : cases) {
    // The type is streamed as its integer value so a failure shows which enumerator it was.
    EXPECT_EQ(parameterType(c.type, c.size), c.expected) << static_cast<int>(c.type);
  }
  // Parameters nobody declared take the type the resolver found, or what the prompt gives.
  EXPECT_EQ(parameterType(ValueType::Long), "int");
  EXPECT_EQ(parameterType(ValueType::Date), "datetime");
  EXPECT_EQ(parameterType(ValueType::Integer), "smallint");
  EXPECT_EQ(parameterType(ValueType::Unknown), "nvarchar(255)");
}

// The text is N-prefixed with single quotes doubled, and CR and LF are split out as nchar(13) and
// nchar(10) joined with "+". Empty text gives N''.
TEST(TextLiteralTest, NationalQuotedWithQuotesDoubledAndControlsAsNchar) {
  EXPECT_EQ(textLiteral("abc"), "N'abc'");
  EXPECT_EQ(textLiteral("O'Brien"), "N'O''Brien'");
  EXPECT_EQ(textLiteral(""), "N''");
  EXPECT_EQ(textLiteral("a\r\nb"), "N'a'+nchar(13)+nchar(10)+N'b'");
  EXPECT_EQ(textLiteral("客户"), "N'客户'");
}

// taken collects each name handed out, and later calls avoid it without regard to case. "Beginning
// Date" gives "@Beginning_Date"; with the flag set, "Forms!Orders!OrderID" keeps its last "!"
// part, "@OrderID". "orderid" then collides and becomes "@orderid_2". Brackets turn into
// underscores, empty input gives "@p", and results stay within 128 characters.
TEST(ParameterNameTest, ValidUniqueNamesFromJetNames) {
  std::vector<std::string> taken;
  EXPECT_EQ(parameterName("Beginning Date", false, taken), "@Beginning_Date");
  EXPECT_EQ(parameterName("Forms!Orders!OrderID", true, taken), "@OrderID");
  EXPECT_EQ(parameterName("Forms!Other!orderid", true, taken), "@orderid_2");
  EXPECT_EQ(parameterName("beginning date", false, taken), "@beginning_date_2");
  EXPECT_EQ(parameterName("开始 日期", false, taken), "@开始_日期");
  EXPECT_EQ(parameterName("[x]", false, taken), "@_x_");
  EXPECT_EQ(parameterName("", false, taken), "@p");
  const std::string long_name(300, 'a');
  EXPECT_LE(parameterName(long_name, false, taken).size(), 128U);
  // Each of the eight calls above appended exactly one name.
  EXPECT_EQ(taken.size(), 8U);
}

TEST(UniqueNamesTest, LaterDuplicatesGetTheFirstFreeSuffix) {
  // The first occurrence keeps its name. "companyname" clashes with "CompanyName" and skips _2
  // because "CompanyName_2" is already in the list, so it becomes "companyname_3".
  EXPECT_EQ(uniqueNames({"CompanyName", "OrderID", "companyname", "CompanyName_2"}),
            (std::vector<std::string>{"CompanyName", "OrderID", "companyname_3", "CompanyName_2"}));
  EXPECT_EQ(uniqueNames({"a", "b"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(uniqueNames({"x", "X", "x"}), (std::vector<std::string>{"x", "X_2", "x_3"}));
}

}  // namespace
}  // namespace lumbrel::query
