/*
 * Tests the column text of a generated table script. datatypeStr maps an OLE DB type code, with
 * length, precision, scale and the unicode flag, to a server type name. defaultStr turns an Access
 * default into a " Default (...)" clause, or into nothing when it refuses the text.
 * defaultStrfilter strips enclosing quotes, and nullStr chooses null or not null from the primary
 * key. Each test runs a table of cases and compares exact text.
 */
#include "script/table_columns.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumbrel {
namespace {

struct TypeCase {
  const char* label;
  Column column;
  bool unicode;
  const char* expected;
};

// A text column with a max_length gives nvarchar(n), or varchar(n) with unicode off; without one
// it is taken as memo. Binary is image when long_binary is set, BINARY when fixed_length is set,
// otherwise VARBINARY, and a missing length or precision leaves the bare name. An unknown code
// gives "". The case of the names varies ("Smallint", "UNIQUEIDENTIFIER"), and the expected text
// keeps it.
TEST(DatatypeStr, MapsEveryTypeCode) {
  const TypeCase cases[] = {
      {"text", {.data_type = oledb::kWChar, .max_length = 50}, true, "nvarchar(50)"},
      {"text_no_unicode", {.data_type = oledb::kWChar, .max_length = 50}, false, "varchar(50)"},
      {"memo", {.data_type = oledb::kWChar}, true, "ntext"},
      {"memo_no_unicode", {.data_type = oledb::kWChar}, false, "text"},
      {"byte", {.data_type = oledb::kUnsignedTinyInt}, true, "tinyint"},
      {"integer", {.data_type = oledb::kSmallInt}, true, "Smallint"},
      {"long", {.data_type = oledb::kInteger}, true, "integer"},
      {"single", {.data_type = oledb::kSingle}, true, "real"},
      {"double", {.data_type = oledb::kDouble}, true, "float"},
      {"currency", {.data_type = oledb::kCurrency}, true, "money"},
      {"date", {.data_type = oledb::kDate}, true, "datetime"},
      {"boolean", {.data_type = oledb::kBoolean}, true, "bit"},
      {"guid", {.data_type = oledb::kGuid}, true, "UNIQUEIDENTIFIER"},
      {"decimal_keeps_precision_and_scale",
       {.data_type = oledb::kNumeric, .precision = 18, .scale = 4},
       true,
       "DECIMAL(18,4)"},
      {"decimal_scale_zero",
       {.data_type = oledb::kNumeric, .precision = 10, .scale = 0},
       true,
       "DECIMAL(10,0)"},
      {"decimal_without_precision", {.data_type = oledb::kNumeric}, true, "DECIMAL"},
      {"fixed_binary_keeps_length",
       {.data_type = oledb::kBinary, .max_length = 16, .fixed_length = true},
       true,
       "BINARY(16)"},
      {"fixed_binary_without_length",
       {.data_type = oledb::kBinary, .fixed_length = true},
       true,
       "BINARY"},
      {"variable_binary_keeps_length",
       {.data_type = oledb::kBinary, .max_length = 16},
       true,
       "VARBINARY(16)"},
      {"ole_object", {.data_type = oledb::kBinary, .long_binary = true}, true, "image"},
      {"unknown_code", {.data_type = 999}, true, ""},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(datatypeStr(c.column, c.unicode), c.expected);
  }
}

struct DefaultCase {
  const char* label;
  std::uint16_t type;
  std::optional<std::string> stored;
  ExecMode exec;
  const char* expected;
};

// A double-quoted Access text reads a doubled quote as one and doubles single quotes for the
// server literal; only in Asp mode is a double quote doubled again ('a""b'). For booleans, -1, 1,
// yes, true and on in any case give 1, and any other text, including "-0", gives 0.
TEST(DefaultStr, TranslatesStoredDefaults) {
  constexpr auto S = ExecMode::Script;
  constexpr auto A = ExecMode::Asp;
  constexpr auto D = ExecMode::Direct;
  // Now(), Date() and Time() in any case and spacing become getdate(). A #m/d/y# literal becomes
  // 'yyyymmdd', with any time in 24-hour form (1:05 PM gives 13:05:00 and 12:00:00 AM gives
  // 00:00:00); a date that does not parse keeps the text between the hashes. Hex binary gets 0x. A
  // numeric expression is wrapped as it stands, but one that could end the clause early, or holds
  // a comment, a bracketed name, an open quote, a line break or nothing, gives "".
  const DefaultCase cases[] = {
      {"no_default", oledb::kWChar, std::nullopt, S, ""},
      {"text", oledb::kWChar, "\"new\"", S, " Default ('new')"},
      {"empty_text", oledb::kWChar, "\"\"", S, " Default ('')"},
      {"access_doubled_quote_read_as_one", oledb::kWChar, "\"a\"\"b\"", S, " Default ('a\"b')"},
      {"double_quote_kept_once_direct", oledb::kWChar, "\"a\"\"b\"", D, " Default ('a\"b')"},
      {"double_quote_doubled_in_page", oledb::kWChar, "\"a\"\"b\"", A, " Default ('a\"\"b')"},
      {"single_quote_doubled", oledb::kWChar, "\"it's\"", S, " Default ('it''s')"},
      {"quote_cannot_end_the_text", oledb::kWChar, "\"x'); drop table t; --\"", S,
       " Default ('x''); drop table t; --')"},
      {"double_quotes_inside_single_quotes", oledb::kWChar, "'\"x\"'", S, " Default ('\"x\"')"},
      {"memo_text", oledb::kWChar, "\"long\"", S, " Default ('long')"},
      {"boolean_minus_one_is_true", oledb::kBoolean, "-1", S, " Default (1)"},
      {"boolean_yes", oledb::kBoolean, "Yes", S, " Default (1)"},
      {"boolean_true", oledb::kBoolean, "TRUE", S, " Default (1)"},
      {"boolean_on", oledb::kBoolean, "on", S, " Default (1)"},
      {"boolean_no", oledb::kBoolean, "No", S, " Default (0)"},
      {"boolean_zero", oledb::kBoolean, "0", S, " Default (0)"},
      {"boolean_one_is_true", oledb::kBoolean, "1", S, " Default (1)"},
      {"boolean_minus_zero", oledb::kBoolean, "-0", S, " Default (0)"},
      {"boolean_other_text", oledb::kBoolean, "maybe", S, " Default (0)"},
      {"date_now", oledb::kDate, "Now()", S, " Default (getdate())"},
      {"date_now_upper", oledb::kDate, "NOW()", S, " Default (getdate())"},
      {"date_date", oledb::kDate, "Date()", S, " Default (getdate())"},
      {"date_time", oledb::kDate, "time()", S, " Default (getdate())"},
      // Access takes a blank before the parentheses; the server's function has none.
      {"date_now_with_space", oledb::kDate, "Now ()", S, " Default (getdate())"},
      {"date_now_blanks_inside", oledb::kDate, "now ( )", S, " Default (getdate())"},
      {"date_literal", oledb::kDate, "#1/1/2000#", S, " Default ('20000101')"},
      {"date_literal_two_digits", oledb::kDate, "#12/31/1999#", S, " Default ('19991231')"},
      {"date_with_time", oledb::kDate, "#12/31/1999 13:45:10#", S,
       " Default ('19991231 13:45:10')"},
      {"date_with_pm_time", oledb::kDate, "#2/3/2004 1:05 PM#", S,
       " Default ('20040203 13:05:00')"},
      {"date_with_midnight", oledb::kDate, "#12/1/2004 12:00:00 AM#", S,
       " Default ('20041201 00:00:00')"},
      {"date_not_a_date_keeps_text", oledb::kDate, "#13/1/2000#", S, " Default ('13/1/2000')"},
      {"time_only", oledb::kDate, "#10:30:00#", S, " Default ('10:30:00')"},
      {"binary", oledb::kBinary, "FF", S, " Default (0xFF)"},
      {"binary_not_hex", oledb::kBinary, "FF); drop table t; --", S, ""},
      {"currency", oledb::kCurrency, "0", S, " Default (0)"},
      {"number_in_quotes", oledb::kInteger, "\"5\"", S, " Default (5)"},
      {"negative_number", oledb::kDouble, "-1.5", S, " Default (-1.5)"},
      {"nested_parentheses", oledb::kInteger, "((1)+2)", S, " Default (((1)+2))"},
      {"expression_closing_the_clause", oledb::kInteger, "1) ; drop table t", S, ""},
      {"unbalanced_parenthesis", oledb::kInteger, "5)", S, ""},
      {"comment", oledb::kInteger, "1 -- x", S, ""},
      {"delimited_name", oledb::kInteger, "[x]", S, ""},
      {"open_text", oledb::kInteger, "1 + 'abc", S, ""},
      {"line_break", oledb::kInteger, "1\r\n", S, ""},
      {"empty_expression", oledb::kInteger, "\"\"", S, ""},
      {"new_guid", oledb::kGuid, "GenGUID()", S, " Default (newid())"},
      {"unknown_type_copied", 999, "1", S, " Default (1)"},
  };
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(defaultStr(c.type, c.stored, c.exec), c.expected);
  }
}

// One pair of enclosing quotes of either kind goes, and doubled quotes inside are read as one:
// "a""b" gives a"b. Text with no quotes at its ends, and "", comes back unchanged.
TEST(DefaultStrfilter, DropsEnclosingQuotes) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"new\"", "new"},
      {"\"\"", ""},
      {"'x'", "x"},
      {"''x''", "x"},
      {"\"a\"\"b\"", "a\"b"},
      {"\"\"\"a\"\"\"", "\"a\""},
      // Not one whole Access literal: the quotes at the ends are stripped as they are.
      {"\"a\" & \"b\"", "a\" & \"b"},
      {"\"\"\"", ""},
      {"'\"x\"'", "\"x\""},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE(stored);
    EXPECT_EQ(defaultStrfilter(stored), expected);
  }
}

// The key is found from the index flagged primary_key that lists column k. With the flag set, only
// a column outside that key is " null "; with it cleared, v is " not null " too.
TEST(NullStr, NullableOutsideThePrimaryKeyOnly) {
  Catalogue cat;
  Table t;
  t.name = "t";
  t.columns = {{.name = "k", .ordinal = 1}, {.name = "v", .ordinal = 2}};
  t.indexes = {{.name = "PrimaryKey", .unique = true, .primary_key = true, .columns = {{"k"}}}};
  cat.tables = {t};
  EXPECT_EQ(nullStr(cat, true, "t", "v"), " null ");
  EXPECT_EQ(nullStr(cat, true, "t", "k"), " not null ");
  EXPECT_EQ(nullStr(cat, false, "t", "v"), " not null ");
}

}  // namespace
}  // namespace lumbrel
