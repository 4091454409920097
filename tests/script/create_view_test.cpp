/*
 * Tests the view generator and its helpers. GetviewColumnStr builds a column list from a view's
 * recorded result columns. cleanViewDefinition flattens a stored query text. TransView lowercases
 * the cleaned text and tidies it, expands "* from" with the column list and aliases count(*)
 * items. CreatViewSql applies these to every view of the catalogue and emits, runs or notes each
 * one according to ExecMode. The tests build small in-memory catalogues with withViews; ViewRun
 * supplies the recording view and connection that the generator writes into.
 */
#include "script/create_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/generators.h"
#include "support/recording_connection.h"
#include "support/recording_view.h"

namespace lumbrel {
namespace {

using testing::RecordingConnection;
using testing::RecordingView;

// Each View is given as name, stored definition and result column names.
Catalogue withViews(std::vector<View> views) {
  Catalogue cat;
  cat.views = std::move(views);
  return cat;
}

// An unqualified column becomes a lowercased bracketed name. A qualified one becomes
// [table].[column] aliased as table_column, so two Name columns do not clash.
const std::vector<std::string> kJoinColumns = {"ID", "Orders.Name", "Customers.Name"};
constexpr const char* kJoinList =
    "[id],[orders].[name] as orders_name,[customers].[name] as customers_name";

TEST(GetviewColumnStr, QualifiedColumnsGiveAnAliasedList) {
  const Catalogue cat = withViews({{"J", "", kJoinColumns}});
  EXPECT_EQ(GetviewColumnStr(cat, "J"), kJoinList);
}

// When no column is qualified the list is just "*". A view with no recorded columns, or one
// missing from the catalogue, gives an empty string.
TEST(GetviewColumnStr, StarWhenNothingIsQualifiedAndEmptyWhenUnknown) {
  const Catalogue cat = withViews({{"Plain", "", {"ID", "Name"}}, {"Unknown", "", {}}});
  EXPECT_EQ(GetviewColumnStr(cat, "Plain"), "*");
  EXPECT_EQ(GetviewColumnStr(cat, "Unknown"), "");
  EXPECT_EQ(GetviewColumnStr(cat, "NoSuchView"), "");
}

// Each column stays one item: a "," inside a name does not split it, "]" is doubled, and an
// alias that is no plain identifier is bracketed.
TEST(GetviewColumnStr, ColumnsAreKeptWhole) {
  const Catalogue cat =
      withViews({{"W", "", {"A.x,y", "B.x,y", "Order Details.OrderID", "a]b.c", "客户.名称"}}});
  // Names are split at the first ".". An alias is bracketed when it holds a comma, a space or a
  // "]", and the "]" inside it is doubled. The alias made of non-ASCII letters is left plain.
  EXPECT_EQ(GetviewColumnStr(cat, "W"),
            "[a].[x,y] as [a_x,y],[b].[x,y] as [b_x,y],"
            "[order details].[orderid] as [order details_orderid],"
            "[a]]b].[c] as [a]]b_c],[客户].[名称] as 客户_名称");
}

// Each CRLF becomes one space, then the final character is removed whatever it is. The multi-byte
// final character in the third case is removed whole, and empty input stays empty.
TEST(CleanViewDefinition, JoinsTheLinesAndDropsTheLastCharacter) {
  EXPECT_EQ(cleanViewDefinition("SELECT *\r\nFROM Items;\r\n"), "SELECT * FROM Items;");
  EXPECT_EQ(cleanViewDefinition("SELECT 1"), "SELECT ");
  EXPECT_EQ(cleanViewDefinition("SELECT 名"), "SELECT ");
  EXPECT_EQ(cleanViewDefinition(""), "");
}

// label also serves as the generated test name, so each label must be unique and a valid
// identifier.
struct TransCase {
  const char* label;
  const char* input;  // the cleaned text
  std::vector<std::string> columns;
  const char* expected;
};

class TransViewCases : public ::testing::TestWithParam<TransCase> {};

TEST_P(TransViewCases, Rewrites) {
  const TransCase& c = GetParam();
  const Catalogue cat = withViews({{"V", "", c.columns}});
  EXPECT_EQ(TransView(cat, "V", c.input), c.expected);
}

// Outside quoted literals and brackets, text is lowercased, runs of blanks, tabs and newlines
// shrink to one space, and semicolons are dropped. Inside them, text is copied untouched,
// including an unterminated literal. A trailing space survives, as in "select * from items ". Each
// count(*) in a select list, including a subquery's, gets count_x, count_x2 and so on unless it
// already has an alias. A count(*) in HAVING or ORDER BY gets no alias.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransViewCases,
    ::testing::Values(
        TransCase{"star_unqualified_kept", "SELECT * FROM Items; ", {"ID"}, "select * from items "},
        TransCase{"star_expanded",
                  "SELECT * FROM Orders INNER JOIN Customers ON Orders.ID=Customers.ID",
                  kJoinColumns,
                  "select [id],[orders].[name] as orders_name,[customers].[name] as "
                  "customers_name from orders inner join customers on orders.id=customers.id"},
        TransCase{"table_star_gets_the_list",
                  "select t.* from t",
                  {"t.a", "u.a"},
                  "select t.[t].[a] as t_a,[u].[a] as u_a from t"},
        TransCase{
            "blanks_tabs_and_semicolons", "SELECT\ta,   b;;  FROM\n t", {}, "select a, b from t"},
        TransCase{"count_gets_an_alias",
                  "SELECT Count(*) FROM T",
                  {},
                  "select count(*) as count_x from t"},
        TransCase{"count_at_the_end", "SELECT Count(*)", {}, "select count(*) as count_x"},
        TransCase{"counts_get_distinct_aliases",
                  "SELECT Count(*), a, COUNT(*) FROM T",
                  {},
                  "select count(*) as count_x, a, count(*) as count_x2 from t"},
        TransCase{"aliased_count_keeps_its_alias",
                  "SELECT Count(*) AS n FROM T",
                  {},
                  "select count(*) as n from t"},
        TransCase{"count_in_an_expression_item",
                  "SELECT 1+Count(*) FROM T",
                  {},
                  "select 1+count(*) as count_x from t"},
        TransCase{"count_outside_the_select_list",
                  "SELECT a FROM T GROUP BY a HAVING (((Count(*))>1)) ORDER BY Count(*)",
                  {},
                  "select a from t group by a having (((count(*))>1)) order by count(*)"},
        TransCase{"count_in_a_subquery",
                  "SELECT (SELECT Count(*) FROM U) AS n FROM T",
                  {},
                  "select (select count(*) as count_x from u) as n from t"},
        TransCase{"single_quoted_literal_untouched",
                  "SELECT * FROM T WHERE Name='ABC;  Def' ",
                  {"Name"},
                  "select * from t where name='ABC;  Def' "},
        TransCase{"double_quoted_literal_untouched",
                  "SELECT a FROM T WHERE b=\"X;Y\"",
                  {},
                  "select a from t where b=\"X;Y\""},
        TransCase{"doubled_quote_inside_literal",
                  "SELECT a FROM T WHERE b='It''s  *  FROM'",
                  {},
                  "select a from t where b='It''s  *  FROM'"},
        TransCase{"literal_star_from_not_expanded", "SELECT a FROM T WHERE b='* from'",
                  kJoinColumns, "select a from t where b='* from'"},
        TransCase{"literal_count_not_aliased",
                  "SELECT a FROM T WHERE b='count(*)'",
                  {},
                  "select a from t where b='count(*)'"},
        TransCase{"quote_inside_brackets_is_no_literal",
                  "SELECT [O'Brien].[It's] FROM [O'Brien] WHERE x='Q'",
                  {},
                  "select [O'Brien].[It's] from [O'Brien] where x='Q'"},
        TransCase{"unterminated_literal_kept",
                  "SELECT a FROM T WHERE b='AB;",
                  {},
                  "select a from t where b='AB;"},
        TransCase{"unicode_lowered",
                  "SELECT Ä FROM Umsätze WHERE Ω=1",
                  {},
                  "select ä from umsätze where ω=1"}),
    [](const ::testing::TestParamInfo<TransCase>& info) { return info.param.label; });

// "* from" with no recorded columns cannot be expanded and throws ViewNotDescribed. A query
// without a star still translates.
TEST(TransView, StarFromWithUnknownColumnsIsNotDescribed) {
  const Catalogue cat = withViews({{"V", "", {}}});
  EXPECT_THROW(TransView(cat, "V", "select * from t"), ViewNotDescribed);
  EXPECT_EQ(TransView(cat, "V", "select a from t"), "select a from t");
}

// Two views: Q1 of the worked example, and a join whose "*" is expanded.
Catalogue twoViews() {
  return withViews({
      {"Q1", "SELECT * FROM Items;\r\n", {"ID", "Name"}},
      {"Joined",
       "SELECT *\r\nFROM Orders INNER JOIN Customers ON Orders.ID = Customers.ID\r\nWHERE "
       "Customers.City=\"Köln\";\r\n",
       kJoinColumns},
  });
}

// The expected translation of Joined. The "Köln" literal keeps its case, and the final ";\r\n"
// leaves one trailing space.
const char* const kJoinedBody =
    "select [id],[orders].[name] as orders_name,[customers].[name] as customers_name from "
    "orders inner join customers on orders.id = customers.id where customers.city=\"Köln\" ";

// The members are declared before ctx because ctx's initializer refers to them, and members are
// initialized in declaration order.
struct ViewRun {
  Catalogue catalogue;
  RunSettings settings;
  RecordingView view;
  RecordingConnection connection;
  RunContext ctx{catalogue, settings, view, &connection, {}};
  // The views as they have always been written: the translation of every query has tests of
  // its own (create_query_test.cpp).
  explicit ViewRun(Catalogue cat) : catalogue(std::move(cat)) {
    settings.queries = QueryMode::AsWritten;
  }
};

// Even a single view gets its go line in front of it rather than after it.
TEST(CreatViewSql, WorkedExampleInScriptMode) {
  ViewRun run(withViews({{"Q1", "SELECT * FROM Items;\r\n", {"ID", "Name"}}}));
  EXPECT_EQ(CreatViewSql(run.ctx, ExecMode::Script),
            "\r\n go\r\nCreate view [dbo].[Q1] As select * from items ");
}

TEST(CreatViewSql, ScriptModePutsAGoLineBeforeEachView) {
  ViewRun run(twoViews());
  EXPECT_EQ(CreatViewSql(run.ctx, ExecMode::Script),
            std::string("\r\n go\r\nCreate view [dbo].[Q1] As select * from items ") +
                "\r\n go\r\nCreate view [dbo].[Joined] As " + kJoinedBody);
  EXPECT_TRUE(run.connection.events.empty());
}

// Every view is one CONN.execute line preceded by "\r\n", and the double quotes around Köln are
// doubled.
TEST(CreatViewSql, AspModeWrapsEachViewInAConnExecuteCall) {
  ViewRun run(twoViews());
  EXPECT_EQ(CreatViewSql(run.ctx, ExecMode::Asp),
            "\r\nCONN.execute(\"Create view [dbo].[Q1] As select * from items \")"
            "\r\nCONN.execute(\"Create view [dbo].[Joined] As select [id],[orders].[name] as "
            "orders_name,[customers].[name] as customers_name from orders inner join customers "
            "on orders.id = customers.id where customers.city=\"\"Köln\"\" \")");
  EXPECT_TRUE(run.connection.events.empty());
}

// Views run in catalogue order. Each one sets a status before it runs and logs a completion line
// after it. The returned text lists the statements, each after "\r\n", without go lines.
TEST(CreatViewSql, DirectModeExecutesAndLogsEachView) {
  ViewRun run(twoViews());
  const std::string text = CreatViewSql(run.ctx, ExecMode::Direct);
  const std::string q1 = "Create view [dbo].[Q1] As select * from items ";
  const std::string joined = std::string("Create view [dbo].[Joined] As ") + kJoinedBody;
  EXPECT_EQ(run.connection.statements, (std::vector<std::string>{q1, joined}));
  EXPECT_EQ(run.view.statuses,
            (std::vector<std::string>{"创建视图 [dbo].[Q1]", "创建视图 [dbo].[Joined]"}));
  EXPECT_EQ(run.view.logText, "创建视图 [dbo].[Q1] 完成\r\n创建视图 [dbo].[Joined] 完成\r\n");
  EXPECT_EQ(text, "\r\n" + q1 + "\r\n" + joined);
}

// Statement A runs and is logged, B is sent and fails, and C is never sent, so two statements are
// recorded. The exception carries the connection's error description.
TEST(CreatViewSql, DirectModeRejectionEndsTheGeneratorAndKeepsEarlierViews) {
  ViewRun run(withViews({{"A", "SELECT a FROM t;\r\n", {"a"}},
                         {"B", "SELECT b FROM t;\r\n", {"b"}},
                         {"C", "SELECT c FROM t;\r\n", {"c"}}}));
  run.connection.failOn("[dbo].[B]", {.description = "Invalid column name 'b'."});
  try {
    CreatViewSql(run.ctx, ExecMode::Direct);
    FAIL() << "the rejected view must end the generator";
  } catch (const TargetError& e) {
    EXPECT_STREQ(e.what(), "Invalid column name 'b'.");
  }
  EXPECT_EQ(run.connection.statements.size(), 2u);
  EXPECT_EQ(run.view.logText, "创建视图 [dbo].[A] 完成\r\n");
}

// Direct mode with a null target throws LumbrelError.
TEST(CreatViewSql, DirectModeWithoutAConnectionIsAnError) {
  ViewRun run(twoViews());
  run.ctx.target = nullptr;
  EXPECT_THROW(CreatViewSql(run.ctx, ExecMode::Direct), LumbrelError);
}

TEST(CreatViewSql, NamesAreBracketedWithDoubledClosingBrackets) {
  ViewRun run(withViews({{"a]b", "SELECT x FROM y;\r\n", {"x"}}}));
  EXPECT_EQ(CreatViewSql(run.ctx, ExecMode::Script),
            "\r\n go\r\nCreate view [dbo].[a]]b] As select x from y ");
}

// One ViewRun serves all three modes here, because with no views nothing is recorded.
TEST(CreatViewSql, NoViewsGiveAnEmptyText) {
  ViewRun run(Catalogue{});
  for (ExecMode exec : {ExecMode::Script, ExecMode::Asp, ExecMode::Direct}) {
    EXPECT_EQ(CreatViewSql(run.ctx, exec), "");
  }
  EXPECT_TRUE(run.connection.events.empty());
}

// A query without a definition, or whose "*" cannot be expanded, is left out with a note in
// the text, the status and the log; the views after it are still written. A note is one line:
// a line break in the name would end the comment and let the rest of it run as a statement.
TEST(CreatViewSql, ViewsThatCannotBeDescribedAreReportedAndSkipped) {
  const Catalogue cat = withViews({{"Empty", "", {"a"}},
                                   {"Blind", "SELECT * FROM t;\r\n", {}},
                                   {"Two\r\nlines", "", {"a"}},
                                   {"Good", "SELECT a FROM t;\r\n", {"a"}}});
  // In each note, the line break in "Two\r\nlines" is replaced by two spaces.
  const std::vector<std::string> notes = {
      "视图 [dbo].[Empty] 未创建: 查询 Empty 没有可用的 SQL 定义;请在 Access 中检查该查询,或在 "
      "SQL Server 上手工创建此视图",
      "视图 [dbo].[Blind] 未创建: 查询 Blind 的结果列无法得知,不能展开其中的 \"* from\";请在 "
      "Access 中打开并重新保存该查询,或在 SQL Server 上手工创建此视图",
      "视图 [dbo].[Two  lines] 未创建: 查询 Two  lines 没有可用的 SQL 定义;请在 Access 中检查该"
      "查询,或在 SQL Server 上手工创建此视图",
  };
  const std::string good = "Create view [dbo].[Good] As select a from t ";
  const std::string noted = notes[0] + "\r\n" + notes[1] + "\r\n" + notes[2] + "\r\n";

  struct ModeCase {
    ExecMode exec;
    std::string text;
    std::vector<std::string> statements;
    std::string log;
    std::vector<std::string> statuses;
  };
  // Script mode writes the notes as "--" comments and Asp mode as "'" comments. Only the written
  // view gets a go line or a call. Direct mode keeps the notes out of the text but still puts them
  // in the statuses and the log, before the Good view's lines.
  const ModeCase modes[] = {
      {ExecMode::Script,
       "\r\n--" + notes[0] + "\r\n--" + notes[1] + "\r\n--" + notes[2] + "\r\n go\r\n" + good,
       {},
       noted,
       notes},
      {ExecMode::Asp,
       "\r\n'" + notes[0] + "\r\n'" + notes[1] + "\r\n'" + notes[2] + "\r\nCONN.execute(\"" + good +
           "\")",
       {},
       noted,
       notes},
      {ExecMode::Direct,
       "\r\n" + good,
       {good},
       noted + "创建视图 [dbo].[Good] 完成\r\n",
       {notes[0], notes[1], notes[2], "创建视图 [dbo].[Good]"}},
  };
  for (const ModeCase& mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode.exec));
    // A fresh ViewRun for each mode keeps the recorded statements, log and statuses from adding up
    // across modes.
    ViewRun run(cat);
    EXPECT_EQ(CreatViewSql(run.ctx, mode.exec), mode.text);
    EXPECT_EQ(run.connection.statements, mode.statements);
    EXPECT_EQ(run.view.logText, mode.log);
    EXPECT_EQ(run.view.statuses, mode.statuses);
  }
}

}  // namespace
}  // namespace lumbrel
