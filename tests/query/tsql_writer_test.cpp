/*
 * Tests the translation from Jet SQL to T-SQL over a fixed two-table catalogue. Parameterized
 * cases parse, resolve and write one Jet expression, condition or whole statement, then compare
 * the exact T-SQL text, including the CRLF breaks between clauses. Other tests go through
 * translateQuery and check the object kind it chooses (view, function, procedure or none), typed
 * parameters, the problem text for constructs that cannot be carried, the queries used, and the
 * as_written flag. written() and translated() rebuild the catalogue from types() on every call, so
 * no state is shared between cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/lower_text.h"
#include "query/jet_parser.h"
#include "query/jet_rules.h"
#include "query/resolver.h"
#include "query/translate.h"
#include "query/tsql_writer.h"

namespace lumbrel::query {
namespace {

// A length of 0 is the default. M, a kWChar column with no length, is what the memo cases rely on:
// the expectations write it through nvarchar(4000) and ntext, while Tx, with length 50, is not.
Column column(const std::string& name, std::uint16_t type, std::int64_t length = 0) {
  Column c;
  c.name = name;
  c.data_type = type;
  c.max_length = length;
  return c;
}

// A one-column unique primary key. The DISTINCTROW cases depend on these keys to decide whether a
// shown table exposes its key.
Index primaryKey(const std::string& column) {
  Index i;
  i.name = "PrimaryKey";
  i.unique = true;
  i.primary_key = true;
  i.columns.push_back({column, false});
  return i;
}

// T holds a column of each type that a rule depends on; U refers to T.
Catalogue types() {
  Catalogue c;
  c.tables.push_back(
      {"T",
       {column("ID", oledb::kInteger), column("Flag", oledb::kBoolean),
        column("N", oledb::kInteger), column("I", oledb::kSmallInt), column("S", oledb::kSingle),
        column("D", oledb::kDouble), column("C", oledb::kCurrency), column("Dt", oledb::kDate),
        column("Tx", oledb::kWChar, 50), column("M", oledb::kWChar)},
       {primaryKey("ID")}});
  c.tables.push_back({"U",
                      {column("ID", oledb::kInteger), column("TID", oledb::kInteger),
                       column("Name", oledb::kWChar, 20), column("Qty", oledb::kSmallInt)},
                      {primaryKey("ID")}});
  return c;
}

// Wraps the SQL in a Query named Q of the given kind and runs the full translation, including the
// decision on object kind and any problem report.
Translation translated(const std::string& sql, QueryKind kind = QueryKind::Select) {
  const Catalogue c = types();
  Query q;
  q.name = "Q";
  q.kind = kind;
  q.sql = sql;
  return translateQuery(c, q);
}

// The writer's text of a statement, whether or not it could go as written.
std::string written(const std::string& sql) {
  const Catalogue c = types();
  Statement s = parseJetSql(sql);
  resolveStatement(s, c);
  WriteOptions options;
  std::vector<std::string> taken;
  // Each resolved parameter is keyed by its lowercased Jet name. taken is shared across the loop,
  // so each parameterName call sees the names already handed out; for example, Forms![Main]!ID is
  // expected to come out as @ID.
  for (const ResolvedParameter& p : s.parameters) {
    options.parameters[lowerText(p.name)] = parameterName(p.name, p.form_reference, taken);
  }
  return writeTsql(c, s, options);
}

// label becomes the gtest name through caseName, so each label must be unique and use only
// letters, digits and underscores.
struct ExprCase {
  const char* label;
  const char* jet;
  const char* tsql;
};

std::string caseName(const ::testing::TestParamInfo<ExprCase>& info) {
  return info.param.label;
}

// A Jet expression as a result column, and its T-SQL.
class ValueRuleTest : public ::testing::TestWithParam<ExprCase> {};

// The Jet text goes in as "SELECT <jet> AS x FROM T;" and is expected back as "SELECT <tsql> AS
// [x]", a CRLF, then "FROM [T]"; only the expression part differs between cases.
TEST_P(ValueRuleTest, WritesTheSameValue) {
  EXPECT_EQ(written(std::string("SELECT ") + GetParam().jet + " AS x FROM T;"),
            std::string("SELECT ") + GetParam().tsql + " AS [x]\r\nFROM [T]");
}

// Half to even, traced: D = 2.5 gives 2.5 - 2 = 0.5, so 2 + ABS(2 % 2) = 2; D = 3.5 gives 3 + 1 =
// 4; D = -2.5 gives FLOOR -3, difference 0.5, so -3 + ABS(-3 % 2) = -2. Any other fraction falls
// through to ROUND.
constexpr char kCintD[] =
    "CAST(CASE WHEN [D] - FLOOR([D]) = 0.5 THEN FLOOR([D]) + ABS(CAST(FLOOR([D]) AS bigint) % 2) "
    "ELSE ROUND([D], 0) END AS smallint)";

// Traces behind some of the expectations: Len of 'ab ' becomes LEN('ab .') - 1 = 3. Weekday gives
// Sunday 1 under either @@DATEFIRST: with 7, (1 + 7 - 1) % 7 + 1 = 1; with 1, (7 + 1 - 1) % 7 + 1
// = 1. Time() moves the time of day from 1900-01-01 back two days to 1899-12-30, the same day that
// time literals use. &H1F is 1*16 + 15 = 31. In N Mod 4.3, 4.3 - 4 is not 0.5, so ROUND gives 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueRuleTest,
    ::testing::Values(
        // & : one Null operand is "", both Null give Null; numbers become text.
        ExprCase{"concat_null_rule", "Tx & Tx",
                 "CASE WHEN [Tx] IS NULL AND [Tx] IS NULL THEN NULL ELSE ISNULL([Tx], N'') + "
                 "ISNULL([Tx], N'') END"},
        ExprCase{"concat_with_literal_never_null", "Tx & \" \" & N",
                 "ISNULL([Tx], N'') + N' ' + ISNULL(CONVERT(nvarchar(40), [N]), N'')"},
        ExprCase{"concat_memo", "\"x\" & M", "N'x' + ISNULL(CONVERT(nvarchar(4000), [M]), N'')"},
        // IIf: CASE takes the highest-precedence type, so text beside a number is all text.
        ExprCase{"iif_text_beside_number", "IIf(N > 0, \"n/a\", 0)",
                 "CASE WHEN [N] > 0 THEN N'n/a' ELSE CONVERT(nvarchar(40), 0) END"},
        ExprCase{"iif_on_yes_no", "IIf(Flag, N, 0)", "CASE WHEN [Flag] <> 0 THEN [N] ELSE 0 END"},
        ExprCase{"nz_number_defaults_to_0", "Nz(N)", "COALESCE([N], 0)"},
        ExprCase{"nz_text_defaults_to_empty", "Nz(Tx)", "COALESCE([Tx], N'')"},
        ExprCase{"nz_with_default", "Nz(C, 5)", "COALESCE([C], 5)"},
        ExprCase{"isnull_as_value", "IsNull(Tx)", "CASE WHEN [Tx] IS NULL THEN -1 ELSE 0 END"},
        ExprCase{"switch", "Switch(N = 1, \"a\", N = 2, \"b\")",
                 "CASE WHEN [N] = 1 THEN N'a' WHEN [N] = 2 THEN N'b' END"},
        ExprCase{"choose", "Choose(I, \"a\", \"b\")",
                 "CASE [I] WHEN 1 THEN N'a' WHEN 2 THEN N'b' END"},
        ExprCase{"mid_without_length", "Mid(Tx, 2)", "SUBSTRING([Tx], 2, 2147483647)"},
        ExprCase{"left_right", "Left(Tx, 2) & Right(Tx, 1)",
                 "CASE WHEN LEFT([Tx], 2) IS NULL AND RIGHT([Tx], 1) IS NULL THEN NULL ELSE "
                 "ISNULL(LEFT([Tx], 2), N'') + ISNULL(RIGHT([Tx], 1), N'') END"},
        // LEN leaves trailing blanks out; Jet's Len counts them.
        ExprCase{"len_counts_trailing_blanks", "Len(Tx)", "(LEN([Tx] + N'.') - 1)"},
        ExprCase{"len_of_memo", "Len(M)", "DATALENGTH(CAST([M] AS ntext)) / 2"},
        ExprCase{"instr_arguments_swapped", "InStr(Tx, \"a\")", "CHARINDEX(N'a', [Tx])"},
        ExprCase{"instr_with_start", "InStr(2, Tx, \"a\")", "CHARINDEX(N'a', [Tx], 2)"},
        ExprCase{"trim_ucase", "Trim(UCase(Tx))", "LTRIM(RTRIM(UPPER([Tx])))"},
        ExprCase{"lcase", "LCase(Tx)", "LOWER([Tx])"},
        // CInt and CLng round half to even (CInt(2.5) = 2); CAST would cut.
        ExprCase{"cint_half_even", "CInt(D)", kCintD},
        ExprCase{"clng_of_whole_number", "CLng(I)", "CAST([I] AS int)"},
        ExprCase{"ccur_keeps_its_rounding_point", "CCur(D * 2) * 100",
                 "CONVERT(money, [D] * 2) * 100"},
        ExprCase{"cdbl", "CDbl(N)", "CONVERT(float, [N])"},
        ExprCase{"csng", "CSng(N)", "CONVERT(real, [N])"},
        ExprCase{"cstr_of_number", "CStr(N)", "CONVERT(nvarchar(40), [N])"},
        ExprCase{"int_is_floor", "Int(D)", "FLOOR([D])"},
        ExprCase{"fix_truncates", "Fix(D)", "ROUND([D], 0, 1)"},
        ExprCase{"round_is_bankers", "Round(D, 1)",
                 "CASE WHEN (CAST([D] AS float) * 10) - FLOOR((CAST([D] AS float) * 10)) = 0.5 "
                 "THEN (FLOOR((CAST([D] AS float) * 10)) + ABS(CAST(FLOOR((CAST([D] AS float) * "
                 "10)) AS bigint) % 2)) / 10 ELSE ROUND(CAST([D] AS float), 1) END"},
        ExprCase{"abs_sgn_sqr", "Abs(N) + Sgn(D) * Sqr(D)", "ABS([N]) + SIGN([D]) * SQRT([D])"},
        ExprCase{"date_stays_datetime", "Date()", "DATEADD(day, DATEDIFF(day, 0, GETDATE()), 0)"},
        ExprCase{"now", "Now()", "GETDATE()"},
        ExprCase{"time_on_jets_day_zero", "Time()",
                 "DATEADD(day, -2, CONVERT(datetime, CONVERT(char(8), GETDATE(), 108)))"},
        ExprCase{"dateadd_h_is_hour", "DateAdd(\"h\", 1, Dt)", "DATEADD(hour, 1, [Dt])"},
        ExprCase{"dateadd_rounds_its_number", "DateAdd(\"d\", D, Dt)",
                 "DATEADD(day, CASE WHEN [D] - FLOOR([D]) = 0.5 THEN FLOOR([D]) + "
                 "ABS(CAST(FLOOR([D]) AS bigint) % 2) ELSE ROUND([D], 0) END, [Dt])"},
        ExprCase{"datediff", "DateDiff(\"m\", Dt, Now())", "DATEDIFF(month, [Dt], GETDATE())"},
        ExprCase{"datepart_quarter", "DatePart(\"q\", Dt, 1, 0)", "DATEPART(quarter, [Dt])"},
        ExprCase{"weekday_sunday_first_whatever_datefirst", "Weekday(Dt)",
                 "((DATEPART(weekday, [Dt]) + @@DATEFIRST - 1) % 7 + 1)"},
        ExprCase{"year", "Year(Dt)", "DATEPART(year, [Dt])"},
        ExprCase{"format_yyyy_is_datename", "Format(Dt, \"yyyy\")", "DATENAME(year, [Dt])"},
        ExprCase{"dateserial_two_digit_year", "DateSerial(97, 1, 31)",
                 "DATEADD(day, 31 - 1, DATEADD(month, 1 - 1, DATEADD(year, CASE WHEN (97) "
                 "BETWEEN 0 AND 29 THEN (97) + 2000 WHEN (97) BETWEEN 30 AND 99 THEN (97) + 1900 "
                 "ELSE (97) END - 1900, 0)))"},
        // \ and Mod round their operands first (12 Mod 4.3 = 0), then cut.
        ExprCase{"int_divide_whole_numbers", "N \\ I", "[N] / [I]"},
        ExprCase{"int_divide_rounds_operands", "D \\ 2",
                 "CAST(CASE WHEN [D] - FLOOR([D]) = 0.5 THEN FLOOR([D]) + ABS(CAST(FLOOR([D]) AS "
                 "bigint) % 2) ELSE ROUND([D], 0) END AS int) / 2"},
        ExprCase{
            "mod_rounds_operands", "N Mod 4.3",
            "[N] % CAST(CASE WHEN 4.3 - FLOOR(4.3) = 0.5 THEN FLOOR(4.3) + ABS(CAST(FLOOR(4.3) "
            "AS bigint) % 2) ELSE ROUND(4.3, 0) END AS int)"},
        ExprCase{"mod_binds_looser_than_times", "N Mod I * 2", "[N] % ([I] * 2)"},
        ExprCase{"power_in_float", "N ^ 2", "POWER(CAST([N] AS float), 2)"},
        ExprCase{"divide_whole_numbers_in_float", "N / 2", "CAST([N] AS float) / 2"},
        ExprCase{"divide_double", "D / 2", "[D] / 2"},
        ExprCase{"single_widened_beside_currency", "C * S", "[C] * CAST([S] AS float)"},
        // Yes/No counts -1 for Yes in arithmetic and sums, as in Jet.
        ExprCase{"yes_no_negated", "-Flag", "-(-CAST([Flag] AS int))"},
        ExprCase{"yes_no_summed", "Abs(Sum(Flag))", "ABS(SUM((-CAST([Flag] AS int))))"},
        ExprCase{"true_as_number", "True", "-1"},
        ExprCase{"comparison_as_value", "N > 1",
                 "CASE WHEN [N] > 1 THEN -1 WHEN NOT ([N] > 1) THEN 0 END"},
        ExprCase{"not_on_whole_number_is_bitwise", "Not N", "~[N]"},
        ExprCase{"and_on_whole_numbers_is_bitwise", "N And 4", "[N] & 4"},
        ExprCase{"hex_literal", "N + &H1F", "[N] + 31"},
        ExprCase{"date_literal_as_value", "#1/1/97#", "CAST('19970101' AS datetime)"},
        ExprCase{"time_literal", "#10:30#", "CAST('1899-12-30T10:30:00' AS datetime)"},
        ExprCase{"text_literal_quotes", "\"it's\"", "N'it''s'"},
        ExprCase{"date_difference_in_days", "Dt - Dt", "CAST([Dt] AS float) - CAST([Dt] AS float)"},
        ExprCase{"avg_of_whole_numbers", "Avg(N)", "AVG(CAST([N] AS float))"},
        ExprCase{"stdev_var", "StDev(D) + VarP(D)", "STDEV([D]) + VARP([D])"},
        ExprCase{"bang_is_dot", "T!N", "[T].[N]"}),
    caseName);

// A Jet condition in WHERE, and its T-SQL.
class ConditionRuleTest : public ::testing::TestWithParam<ExprCase> {};

// The condition goes after "SELECT ID FROM T WHERE " and is expected after a CRLF-separated WHERE
// in the output.
TEST_P(ConditionRuleTest, WritesTheSameCondition) {
  EXPECT_EQ(written(std::string("SELECT ID FROM T WHERE ") + GetParam().jet + ";"),
            std::string("SELECT [ID]\r\nFROM [T]\r\nWHERE ") + GetParam().tsql);
}

// Yes compares as 1 here while Yes as a value is -1. Reversed constant bounds are swapped at write
// time, but bounds that are columns cannot be ordered, so both orders are ORed. The LIKE parameter
// is escaped for '[' first, so the brackets added for '%' and '_' are not escaped again: a value
// a_b* becomes a[_]b%.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConditionRuleTest,
    ::testing::Values(
        // bit holds 1 for Yes where Jet holds -1.
        ExprCase{"yes", "Flag = Yes", "[Flag] = 1"}, ExprCase{"no", "Flag = No", "[Flag] = 0"},
        ExprCase{"not_yes_is_no", "Flag <> Yes", "[Flag] = 0"},
        ExprCase{"true_on_the_left", "True = Flag", "[Flag] = 1"},
        ExprCase{"minus_one_is_yes", "Flag = -1", "[Flag] = 1"},
        ExprCase{"off", "Flag = Off", "[Flag] = 0"},
        ExprCase{"one_is_never_yes_in_jet", "Flag = 1", "(-CAST([Flag] AS int)) = 1"},
        ExprCase{"yes_no_alone", "Flag", "[Flag] <> 0"},
        ExprCase{"not_yes_no", "Not Flag", "[Flag] = 0"},
        ExprCase{"like_star", "Tx Like \"A*\"", "[Tx] LIKE N'A%'"},
        ExprCase{"not_like_class_and_digit", "Tx Not Like \"[!a-c]#_\"",
                 "[Tx] NOT LIKE N'[^a-c][0-9][_]'"},
        ExprCase{"like_pattern_with_parameter", "Tx Like \"*\" & [Who] & \"*\"",
                 "[Tx] LIKE N'%' + REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(ISNULL(@Who, "
                 "N''), N'[', N'[[]'), N'%', N'[%]'), N'_', N'[_]'), N'*', N'%'), N'?', N'_'), "
                 "N'#', N'[0-9]') + N'%'"},
        ExprCase{"between_reversed_numbers", "N Between 10 And 1", "[N] BETWEEN 1 AND 10"},
        ExprCase{"between_reversed_dates", "Dt Between #12/31/95# And #1/1/95#",
                 "[Dt] BETWEEN '19950101' AND '19951231'"},
        ExprCase{"between_columns_either_order", "N Between I And ID",
                 "([N] BETWEEN [I] AND [ID] OR [N] BETWEEN [ID] AND [I])"},
        ExprCase{"date_compared_in_iso", "Dt >= #1/31/1997 10:30:00 AM#",
                 "[Dt] >= '1997-01-31T10:30:00'"},
        ExprCase{"xor", "N > 1 Xor I > 1",
                 "(([N] > 1) AND NOT ([I] > 1)) OR (NOT ([N] > 1) AND ([I] > 1))"},
        ExprCase{"eqv", "N > 1 Eqv I > 1",
                 "(([N] > 1) AND ([I] > 1)) OR (NOT ([N] > 1) AND NOT ([I] > 1))"},
        ExprCase{"imp", "N > 1 Imp I > 1", "NOT ([N] > 1) OR ([I] > 1)"},
        ExprCase{"in_list", "N In (1, 2) And Tx Is Not Null", "[N] IN (1, 2) AND [Tx] IS NOT NULL"},
        ExprCase{"isnull_function", "IsNull(Tx) Or Not (N = 1)", "[Tx] IS NULL OR NOT ([N] = 1)"},
        ExprCase{"exists", "Exists (SELECT * FROM U WHERE U.TID = T.ID)",
                 "EXISTS (SELECT *\r\nFROM [U]\r\nWHERE [U].[TID] = [T].[ID])"}),
    caseName);

// Whole statements: clauses and the kind of object.
struct StatementCase {
  // Becomes the test name, so it must be unique and a valid gtest name.
  const char* label;
  const char* jet;
  // The object kind translateQuery is expected to choose: View, Function or Procedure in these
  // cases.
  ObjectKind kind;
  const char* tsql;
};

class StatementRuleTest : public ::testing::TestWithParam<StatementCase> {};

TEST_P(StatementRuleTest, WritesTheStatement) {
  const StatementCase& c = GetParam();
  // rfind(..., 0) == 0 is a starts-with test, so only text beginning exactly with upper-case
  // TRANSFORM is translated as a crosstab; every other case is translated as Select.
  const QueryKind kind =
      std::string(c.jet).rfind("TRANSFORM", 0) == 0 ? QueryKind::Crosstab : QueryKind::Select;
  // The statement is checked twice: translateQuery must report no problem and the expected kind,
  // and written() must give the expected text.
  const Translation t = translated(c.jet, kind);
  EXPECT_EQ(t.problem, "");
  EXPECT_EQ(t.kind, c.kind);
  EXPECT_EQ(written(c.jet), c.tsql);
}

// An ORDER BY without TOP is dropped, and so is a UNION's order. TOP with ORDER BY gains WITH
// TIES. An unnamed expression gets Expr1000. A later use of an alias is replaced by its expression
// in parentheses. A crosstab gives one SUM(CASE ...) per IN value, named after the value.
// Parameters or form references make a Function; INTO makes a Procedure.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatementRuleTest,
    ::testing::Values(
        // DISTINCTROW: nothing to do for one table, for every table, or on a totals query;
        // DISTINCT when the tables that contribute show their keys.
        StatementCase{"distinctrow_one_table", "SELECT DISTINCTROW N FROM T;", ObjectKind::View,
                      "SELECT [N]\r\nFROM [T]"},
        StatementCase{"distinctrow_every_table",
                      "SELECT DISTINCTROW T.N, U.Name FROM T INNER JOIN U ON T.ID = U.TID;",
                      ObjectKind::View,
                      "SELECT [T].[N], [U].[Name]\r\nFROM [T] INNER JOIN [U] ON [T].[ID] = "
                      "[U].[TID]"},
        StatementCase{"distinctrow_some_tables_with_key",
                      "SELECT DISTINCTROW T.ID, T.N FROM T INNER JOIN U ON T.ID = U.TID;",
                      ObjectKind::View,
                      "SELECT DISTINCT [T].[ID], [T].[N]\r\nFROM [T] INNER JOIN [U] ON [T].[ID] "
                      "= [U].[TID]"},
        StatementCase{"distinctrow_some_tables_star",
                      "SELECT DISTINCTROW T.* FROM T INNER JOIN U ON T.ID = U.TID;",
                      ObjectKind::View,
                      "SELECT DISTINCT [T].*\r\nFROM [T] INNER JOIN [U] ON [T].[ID] = [U].[TID]"},
        StatementCase{"distinctrow_totals",
                      "SELECT DISTINCTROW T.N, Sum(U.Qty) AS q FROM T INNER JOIN U ON T.ID = "
                      "U.TID GROUP BY T.N;",
                      ObjectKind::View,
                      "SELECT [T].[N], SUM([U].[Qty]) AS [q]\r\nFROM [T] INNER JOIN [U] ON "
                      "[T].[ID] = [U].[TID]\r\nGROUP BY [T].[N]"},
        // Jet never chooses between equal values: TOP keeps the ties.
        StatementCase{"top_with_ties", "SELECT TOP 3 N FROM T ORDER BY N DESC, ID;",
                      ObjectKind::View,
                      "SELECT TOP 3 WITH TIES [N]\r\nFROM [T]\r\nORDER BY [N] DESC, [ID]"},
        StatementCase{"top_percent", "SELECT TOP 10 PERCENT N FROM T ORDER BY N;", ObjectKind::View,
                      "SELECT TOP 10 PERCENT WITH TIES [N]\r\nFROM [T]\r\nORDER BY [N]"},
        StatementCase{"top_without_order", "SELECT TOP 3 N FROM T;", ObjectKind::View,
                      "SELECT TOP 3 [N]\r\nFROM [T]"},
        StatementCase{"order_by_without_top_goes",
                      "SELECT N FROM T ORDER BY N WITH OWNERACCESS OPTION;", ObjectKind::View,
                      "SELECT [N]\r\nFROM [T]"},
        StatementCase{"duplicate_names_as_jet_names_them",
                      "SELECT T.ID, U.ID FROM T INNER JOIN U ON T.ID = U.TID;", ObjectKind::View,
                      "SELECT [T].[ID] AS [T.ID], [U].[ID] AS [U.ID]\r\nFROM [T] INNER JOIN [U] "
                      "ON [T].[ID] = [U].[TID]"},
        StatementCase{"unnamed_expression_named", "SELECT N + 1 FROM T;", ObjectKind::View,
                      "SELECT [N] + 1 AS [Expr1000]\r\nFROM [T]"},
        StatementCase{"alias_reused_later_is_inlined", "SELECT N * 2 AS a, a + 1 AS b FROM T;",
                      ObjectKind::View, "SELECT [N] * 2 AS [a], ([N] * 2) + 1 AS [b]\r\nFROM [T]"},
        StatementCase{"names_in_stored_case", "select t.n, [u].[name] from t, u;", ObjectKind::View,
                      "SELECT [T].[N], [U].[Name]\r\nFROM [T], [U]"},
        StatementCase{"union_keeps_no_order",
                      "SELECT N FROM T UNION ALL SELECT Qty FROM U UNION TABLE T ORDER BY 1;",
                      ObjectKind::View,
                      "SELECT [N]\r\nFROM [T]\r\nUNION ALL\r\nSELECT [Qty]\r\nFROM [U]\r\nUNION\r\n"
                      "SELECT * FROM [T]"},
        StatementCase{"crosstab_by_conditional_aggregation",
                      "TRANSFORM Sum(U.Qty) AS s SELECT U.TID FROM U GROUP BY U.TID PIVOT U.Name "
                      "In (\"a\", \"b\");",
                      ObjectKind::View,
                      "SELECT [U].[TID], SUM(CASE WHEN [U].[Name] = N'a' THEN [U].[Qty] END) AS "
                      "[a], SUM(CASE WHEN [U].[Name] = N'b' THEN [U].[Qty] END) AS [b]\r\nFROM "
                      "[U]\r\nGROUP BY [U].[TID]"},
        StatementCase{"parameters_make_a_function",
                      "PARAMETERS [Least] Short; SELECT N FROM T WHERE N >= [Least];",
                      ObjectKind::Function, "SELECT [N]\r\nFROM [T]\r\nWHERE [N] >= @Least"},
        StatementCase{"form_reference_makes_a_function",
                      "SELECT N FROM T WHERE ID = Forms![Main]!ID;", ObjectKind::Function,
                      "SELECT [N]\r\nFROM [T]\r\nWHERE [ID] = @ID"},
        StatementCase{"make_table", "SELECT T.ID, T.N INTO Copy FROM T WHERE N > 1;",
                      ObjectKind::Procedure,
                      "SELECT [T].[ID], [T].[N] INTO [Copy]\r\nFROM [T]\r\nWHERE [N] > 1"}),
    [](const ::testing::TestParamInfo<StatementCase>& info) { return info.param.label; });

// Compares t.body from translateQuery rather than written(), and expects every one of these
// statements to become a Procedure.
TEST(ActionQueryTest, AppendUpdateDeleteBecomeProcedureStatements) {
  struct Case {
    QueryKind kind;
    const char* jet;
    const char* tsql;
  };
  // Yes in SET is written -1 but in WHERE is written 1. An INSERT without a column list gets one
  // from the source's column names. An UPDATE or DELETE over a join or an alias names its target
  // table or alias and moves the sources to FROM.
  const std::vector<Case> cases = {
      {QueryKind::Append, "INSERT INTO U ( TID, Qty ) SELECT T.ID, T.I FROM T;",
       "INSERT INTO [U] ([TID], [Qty])\r\nSELECT [T].[ID], [T].[I]\r\nFROM [T]"},
      // Without a list Jet fills the columns of the same names.
      {QueryKind::Append, "INSERT INTO U SELECT T.ID AS TID, T.I AS Qty FROM T;",
       "INSERT INTO [U] ([TID], [Qty])\r\nSELECT [T].[ID], [T].[I]\r\nFROM [T]"},
      {QueryKind::Append, "INSERT INTO u ( Name ) VALUES (\"x\");",
       "INSERT INTO [U] ([Name])\r\nVALUES (N'x')"},
      {QueryKind::Update, "UPDATE T SET T.Flag = Yes, N = N + 1 WHERE Tx Like \"a*\";",
       "UPDATE [T]\r\nSET [Flag] = -1, [N] = [N] + 1\r\nWHERE [Tx] LIKE N'a%'"},
      {QueryKind::Update, "UPDATE T INNER JOIN U ON T.ID = U.TID SET U.Qty = T.I;",
       "UPDATE [U]\r\nSET [Qty] = [T].[I]\r\nFROM [T] INNER JOIN [U] ON [T].[ID] = [U].[TID]"},
      {QueryKind::Delete, "DELETE * FROM T WHERE Flag = No;",
       "DELETE FROM [T]\r\nWHERE [Flag] = 0"},
      // UPDATE and DELETE FROM take no alias: the aliased table goes through FROM.
      {QueryKind::Update, "UPDATE T AS x SET x.N = 1;",
       "UPDATE [x]\r\nSET [N] = 1\r\nFROM [T] AS [x]"},
      {QueryKind::Delete, "DELETE x.* FROM T AS x WHERE x.N = 1;",
       "DELETE [x]\r\nFROM [T] AS [x]\r\nWHERE [x].[N] = 1"},
      {QueryKind::Delete,
       "DELETE DISTINCTROW U.* FROM T INNER JOIN U ON T.ID = U.TID WHERE T.Flag = Yes;",
       "DELETE [U]\r\nFROM [T] INNER JOIN [U] ON [T].[ID] = [U].[TID]\r\nWHERE [T].[Flag] = 1"},
  };
  for (const Case& c : cases) {
    const Translation t = translated(c.jet, c.kind);
    // Streaming c.jet names the failing statement, since the cases in this loop have no test names
    // of their own.
    EXPECT_EQ(t.problem, "") << c.jet;
    EXPECT_EQ(t.kind, ObjectKind::Procedure) << c.jet;
    EXPECT_EQ(t.body, c.tsql) << c.jet;
  }
}

TEST(ActionQueryTest, ParametersOfAProcedureAreTyped) {
  const Translation t = translated(
      "PARAMETERS [Who] Text ( 20 ), [When] DateTime;\r\nDELETE * FROM U WHERE Name = [Who] And "
      "TID > [Other];",
      QueryKind::Delete);
  ASSERT_EQ(t.kind, ObjectKind::Procedure) << t.problem;
  // Three parameters are expected: the two declared ones come first, and [When] counts even though
  // the body never uses it; the undeclared [Other] follows.
  ASSERT_EQ(t.parameters.size(), 3U);
  // The T-SQL name gains an @, and Text ( 20 ) becomes nvarchar(20).
  EXPECT_EQ(t.parameters[0].name, "@Who");
  EXPECT_EQ(t.parameters[0].type, "nvarchar(20)");
  EXPECT_EQ(t.parameters[1].type, "datetime");
  // Undeclared: typed from what it is compared with.
  EXPECT_EQ(t.parameters[2].name, "@Other");
  // [Other] is compared with TID, an integer column, so it is expected to be typed int.
  EXPECT_EQ(t.parameters[2].type, "int");
  // jet_name keeps the name as used in the Jet text, without the @.
  EXPECT_EQ(t.parameters[2].jet_name, "Other");
}

// What cannot be carried soundly is not carried: the problem names the construct.
TEST(UntranslatableTest, NamesTheConstruct) {
  struct Case {
    QueryKind kind;
    const char* jet;
    const char* named;
  };
  // Contrasts with passing cases elsewhere: DISTINCTROW over a join fails here because only T.N is
  // shown and no key, and the crosstab fails without an IN list. The D & "x" case names the column
  // D, #13/1/97# is named as written, and the two non-Select kinds are named by their kind or
  // leading keyword.
  const std::vector<Case> cases = {
      {QueryKind::Select, "SELECT First(N) AS f FROM T;", "First"},
      {QueryKind::Select, "SELECT DLookUp(\"N\", \"T\", \"ID=\" & ID) AS v FROM T;", "DLookUp"},
      {QueryKind::Select, "SELECT Format(D, \"0.00\") AS v FROM T;", "Format"},
      {QueryKind::Select, "SELECT D & \"x\" AS v FROM T;", "D"},
      {QueryKind::Select, "SELECT Val(Tx) AS v FROM T;", "Val"},
      {QueryKind::Select, "SELECT CInt() AS v, Mid(Tx) AS w FROM T;", "CInt"},
      {QueryKind::Select, "SELECT Mid(Tx) AS w FROM T;", "Mid"},
      {QueryKind::Select, "SELECT Count() AS c FROM T;", "Count"},
      {QueryKind::Select, "SELECT N FROM T WHERE Dt > #13/1/97#;", "#13/1/97#"},
      {QueryKind::Select, "SELECT DateDiff(\"w\", Dt, Now()) AS v FROM T;", "DateDiff"},
      {QueryKind::Select, "SELECT N FROM T IN 'c:\\other.mdb';", "other.mdb"},
      {QueryKind::Select, "SELECT DISTINCTROW T.N FROM T INNER JOIN U ON T.ID = U.TID;",
       "DISTINCTROW"},
      {QueryKind::Crosstab,
       "TRANSFORM Sum(U.Qty) AS s SELECT U.TID FROM U GROUP BY U.TID PIVOT U.Name;", "IN"},
      {QueryKind::PassThrough, "SELECT * FROM sysobjects", "pass-through"},
      {QueryKind::DataDefinition, "CREATE TABLE x (a int)", "CREATE"},
      {QueryKind::Select, "SELECT N FROM Nowhere;", "Nowhere"},
  };
  for (const Case& c : cases) {
    const Translation t = translated(c.jet, c.kind);
    EXPECT_EQ(t.kind, ObjectKind::None) << c.jet;
    EXPECT_EQ(t.body, "") << c.jet;
    // The arrow output shows the actual problem text next to the statement when the fragment is
    // missing.
    EXPECT_NE(t.problem.find(c.named), std::string::npos) << c.jet << " → " << t.problem;
  }
}

// A query over a query that cannot be created cannot be created either; one over a query that
// can is created after it.
TEST(UsedQueriesTest, AQueryOverOneNotCarriedIsNotCarried) {
  // A copy of the fixed catalogue with five stored queries added, forming two chains: Firsts, Over
  // Firsts, Over Over, and Doubled, Over Doubled.
  Catalogue c = types();
  c.queries.push_back({"Firsts", QueryKind::Select, "SELECT First(N) AS f FROM T;", {}, {"f"}});
  c.queries.push_back({"Over Firsts", QueryKind::Select, "SELECT f FROM Firsts;", {}, {"f"}});
  c.queries.push_back(
      {"Over Over", QueryKind::Select, "SELECT [Over Firsts].f FROM [Over Firsts];", {}, {"f"}});
  c.queries.push_back({"Doubled", QueryKind::Select, "SELECT N * 2 AS d FROM T;", {}, {"d"}});
  c.queries.push_back({"Over Doubled", QueryKind::Select, "SELECT d FROM Doubled;", {}, {"d"}});
  // Each query that is not carried must name only its direct dependency, in brackets: Over Over
  // names [Over Firsts], not Firsts.
  const std::vector<std::pair<std::string, std::string>> notCarried = {
      {"Over Firsts", "[Firsts]"}, {"Over Over", "[Over Firsts]"}};
  for (const auto& [name, named] : notCarried) {
    // The name is known to be in the catalogue, so the result is dereferenced without an end
    // check.
    const auto q = std::find_if(c.queries.begin(), c.queries.end(),
                                [&](const Query& x) { return x.name == name; });
    const Translation t = translateQuery(c, *q);
    EXPECT_EQ(t.kind, ObjectKind::None) << name;
    EXPECT_NE(t.problem.find(named), std::string::npos) << name << ": " << t.problem;
  }
  // back() is Over Doubled, whose only dependency can be created, so it becomes a View that lists
  // Doubled as the one query it uses.
  const Translation t = translateQuery(c, c.queries.back());
  EXPECT_EQ(t.kind, ObjectKind::View) << t.problem;
  EXPECT_EQ(t.uses, (std::vector<std::string>{"Doubled"}));
}

// as_written is expected true only when the Jet text can be used unchanged, and the body is then
// expected to be empty.
TEST(AsWrittenTest, OnlyWhatSqlServerReadsAsJetDoes) {
  struct Case {
    const char* jet;
    bool as_written;
  };
  // The true cases differ from Jet only by writing no change. Literals, Yes/No comparisons, dates,
  // division, mixed numeric types, aggregates with their own rules, unnamed or duplicate columns,
  // the bang, BETWEEN and ORDER BY all force a rewrite. The two Key cases differ only in the
  // brackets around the alias.
  const std::vector<Case> cases = {
      {"SELECT T.ID, T.N FROM T WHERE T.N > 5 AND T.Tx IS NOT NULL;", true},
      {"SELECT U.TID, Sum(U.Qty) AS total FROM U GROUP BY U.TID HAVING Sum(U.Qty) > 1;", true},
      {"SELECT * FROM T INNER JOIN U ON T.ID = U.TID;", true},
      {"SELECT [T].[N] * 2 AS [Twice] FROM [T];", true},
      {"SELECT T.N FROM T ORDER BY T.N;", false},
      {"SELECT DISTINCTROW T.N FROM T;", false},
      {"SELECT T.N FROM T WHERE T.Tx = \"a\";", false},
      {"SELECT T.N FROM T WHERE T.Flag = 0;", false},
      {"SELECT T.N FROM T WHERE T.Dt > #1/1/97#;", false},
      {"SELECT T.N / 2 AS h FROM T;", false},
      {"SELECT T.C * T.S AS cs FROM T;", false},
      {"SELECT Avg(T.N) AS a FROM T;", false},
      {"SELECT Count(*) AS c FROM T;", false},
      {"SELECT T.N + 1 FROM T;", false},
      {"SELECT T.ID, U.ID FROM T INNER JOIN U ON T.ID = U.TID;", false},
      {"SELECT T!N FROM T;", false},
      {"SELECT T.N AS [Key] FROM T;", true},
      {"SELECT T.N AS Key FROM T;", false},
      {"SELECT T.N FROM T WHERE T.N Between 1 And 2;", false},
  };
  for (const Case& c : cases) {
    const Translation t = translated(c.jet);
    // Every case here must still translate to a View; only the as_written flag and the body
    // differ.
    EXPECT_EQ(t.kind, ObjectKind::View) << c.jet << " " << t.problem;
    EXPECT_EQ(t.as_written, c.as_written) << c.jet;
    EXPECT_EQ(t.body.empty(), c.as_written) << c.jet;
  }
}

}  // namespace
}  // namespace lumbrel::query
