/*
 * Tests the query-object generators. planQueries orders translated queries so that each comes
 * after the queries it uses, and sets the rest aside with a reason. createQueryObjects writes each
 * created query as a CREATE VIEW, FUNCTION or PROCEDURE in its own batch, and writes a note for
 * every query it cannot create. CreatViewSql picks between translating queries and writing views
 * as stored, according to settings.queries. Translators are faked by fake(), which answers from a
 * map keyed by query name. QueryRun ties a catalogue, settings, view and connection into one
 * RunContext.
 */
#include "script/create_query.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "script/generators.h"
#include "support/recording_connection.h"
#include "support/recording_view.h"

namespace lumbrel {
namespace {

using query::ObjectKind;
using query::Translation;

// A translator that answers from a table; a query it does not know is not carried.
QueryTranslator fake(std::map<std::string, Translation> answers) {
  // The map is moved into the lambda, so the translator owns its answers. A name missing from the
  // map gets a Translation whose only field set is problem.
  return [answers = std::move(answers)](const Catalogue&, const Query& q) {
    const auto found = answers.find(q.name);
    if (found == answers.end()) {
      Translation none;
      none.problem = "未知";
      return none;
    }
    return found->second;
  };
}

Translation view(std::string body, std::vector<std::string> uses = {}) {
  Translation t;
  t.kind = ObjectKind::View;
  t.body = std::move(body);
  t.uses = std::move(uses);
  return t;
}

Translation none(std::string problem) {
  Translation t;
  t.problem = std::move(problem);
  return t;
}

Catalogue withQueries(const std::vector<std::string>& names) {
  Catalogue cat;
  for (const std::string& name : names) {
    // Every query is a Select with the same body. The fake translator ignores the body and answers
    // by name alone.
    cat.queries.push_back({name, QueryKind::Select, "SELECT 1;\r\n", {}, {}});
  }
  return cat;
}

struct Planned {
  std::string name;
  std::string problem;
  // The defaulted equality lets EXPECT_EQ compare whole plans. The operator<< below prints them
  // when a check fails.
  bool operator==(const Planned&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Planned& p) {
  return out << p.name << (p.problem.empty() ? "" : " (" + p.problem + ")");
}

std::vector<Planned> plan(const Catalogue& cat, const QueryTranslator& translate) {
  std::vector<Planned> out;
  // Reduces the planner's output to each query's name and its problem text.
  for (const PlannedQuery& p : planQueries(cat, translate)) {
    out.push_back({p.query->name, p.problem});
  }
  return out;
}

// Objects come after what they use (names compared without regard to case), in name order
// otherwise; what cannot be created comes last, in name order, with its reason.
TEST(PlanQueries, EveryObjectAfterWhatItUses) {
  struct Case {
    const char* label;
    std::vector<std::string> names;  // catalogue (name) order
    std::map<std::string, Translation> answers;
    std::vector<Planned> expected;
  };
  const std::string cycle = "查询之间循环引用";
  // In the second case Alpha uses "zeta" in lowercase and is still placed after Zeta. In the
  // fourth case B cannot be translated, and that blocks A, which uses B, and in turn C, which uses
  // A. The blocked queries then come last, in name order A, B, C. A query that reads itself gets
  // its own message, distinct from the one for a cycle.
  const Case cases[] = {
      {"independent objects keep name order",
       {"A", "B", "C"},
       {{"A", view("a")}, {"B", view("b")}, {"C", view("c")}},
       {{"A", ""}, {"B", ""}, {"C", ""}}},
      {"a use moves an object after the one it reads, and no further",
       {"Alpha", "Beta", "Zeta"},
       {{"Alpha", view("a", {"zeta"})}, {"Beta", view("b")}, {"Zeta", view("z")}},
       {{"Beta", ""}, {"Zeta", ""}, {"Alpha", ""}}},
      {"a chain of uses",
       {"A", "B", "C"},
       {{"A", view("a", {"B"})}, {"B", view("b", {"C"})}, {"C", view("c")}},
       {{"C", ""}, {"B", ""}, {"A", ""}}},
      {"a use of a query not carried, and of one that uses it",
       {"A", "B", "C", "D"},
       {{"A", view("a", {"B"})},
        {"B", none("交叉表查询没有 IN 列表")},
        {"C", view("c", {"A"})},
        {"D", view("d")}},
       {{"D", ""},
        {"A", "使用的查询 [B] 未创建"},
        {"B", "交叉表查询没有 IN 列表"},
        {"C", "使用的查询 [A] 未创建"}}},
      {"a use of no stored query",
       {"A"},
       {{"A", view("a", {"Nowhere"})}},
       {{"A", "使用的查询 [Nowhere] 不存在"}}},
      {"a cycle, and a query that reads itself",
       {"P", "Q", "R", "S"},
       {{"P", view("p", {"Q"})},
        {"Q", view("q", {"P"})},
        {"R", view("r", {"R"})},
        {"S", view("s")}},
       {{"S", ""}, {"P", cycle}, {"Q", cycle}, {"R", "查询引用了自身"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan(withQueries(c.names), fake(c.answers)), c.expected) << c.label;
  }
}

struct QueryRun {
  Catalogue catalogue;
  RunSettings settings;
  testing::RecordingView view;
  testing::RecordingConnection connection;
  // ctx binds to the members declared above it, so they must stay declared before it.
  RunContext ctx{catalogue, settings, view, &connection, {}};
  explicit QueryRun(Catalogue cat) : catalogue(std::move(cat)) {}
};

// A view, a function and a procedure with their parameters, and a query that is not carried.
std::map<std::string, Translation> threeKinds() {
  Translation function;
  function.kind = ObjectKind::Function;
  function.body = "SELECT [a] FROM [t] WHERE [d] BETWEEN @Beginning_Date AND @Ending_Date";
  function.parameters = {{"@Beginning_Date", "datetime", "Beginning Date"},
                         {"@Ending_Date", "datetime", "Ending Date"}};
  function.uses = {"V"};
  Translation procedure;
  procedure.kind = ObjectKind::Procedure;
  procedure.body = "DELETE FROM [t] WHERE [n] = @Who";
  procedure.parameters = {{"@Who", "nvarchar(255)", "Who"}};
  Translation bare;
  bare.kind = ObjectKind::Procedure;
  bare.body = "UPDATE [t] SET [n] = 0";
  return {{"F", function},
          {"P", procedure},
          {"P0", bare},
          {"V", view("SELECT [a], [d]\r\nFROM [t]")},
          {"X", none("传递查询")}};
}

const std::string kView = "CREATE VIEW [dbo].[V] AS\r\nSELECT [a], [d]\r\nFROM [t]";
const std::string kFunction =
    "CREATE FUNCTION [dbo].[F] (@Beginning_Date datetime, @Ending_Date datetime)\r\n"
    "RETURNS TABLE AS RETURN (\r\n"
    "SELECT [a] FROM [t] WHERE [d] BETWEEN @Beginning_Date AND @Ending_Date\r\n)";
const std::string kProcedure =
    "CREATE PROCEDURE [dbo].[P] @Who nvarchar(255) AS\r\nDELETE FROM [t] WHERE [n] = @Who";
const std::string kBare = "CREATE PROCEDURE [dbo].[P0] AS\r\nUPDATE [t] SET [n] = 0";
const std::string kNote = "查询 [X] 未创建: 传递查询";

TEST(CreateQueryObjects, EachObjectInABatchOfItsOwnInEveryMode) {
  const Catalogue cat = withQueries({"F", "P", "P0", "V", "X"});
  // V before F, which uses it; X, not carried, named in a comment line.
  const std::vector<std::string> order = {kProcedure, kBare, kView, kFunction};
  std::string script;
  std::string page;
  for (const std::string& s : order) {
    script += "\r\n go\r\n" + s;
  }
  // In Asp mode a line break in the body becomes string joins. CR becomes " & chr(13) & " and LF
  // becomes " & chr(10) & ", leaving an empty "" between them.
  page =
      "\r\nCONN.execute(\"CREATE PROCEDURE [dbo].[P] @Who nvarchar(255) AS\" & chr(13) & "
      "\"\" & chr(10) & \"DELETE FROM [t] WHERE [n] = @Who\")";
  {
    QueryRun run(cat);
    // The note in a batch of comments of its own, before the objects.
    EXPECT_EQ(createQueryObjects(run.ctx, ExecMode::Script, fake(threeKinds())),
              "\r\n go\r\n--" + kNote + script);
    EXPECT_EQ(run.view.logText, kNote + "\r\n");
    EXPECT_TRUE(run.connection.statements.empty());
  }
  {
    QueryRun run(cat);
    const std::string text = createQueryObjects(run.ctx, ExecMode::Asp, fake(threeKinds()));
    const std::string note = "\r\n'" + kNote;
    // Only the start of the page is compared: the note as an Asp comment line beginning with ',
    // then the first object.
    EXPECT_EQ(text.substr(0, note.size() + page.size()), note + page);
    // No go separators appear in Asp mode.
    EXPECT_EQ(text.find("\r\n go"), std::string::npos);
  }
  {
    QueryRun run(cat);
    createQueryObjects(run.ctx, ExecMode::Direct, fake(threeKinds()));
    EXPECT_EQ(run.connection.statements, order);
    EXPECT_EQ(run.view.logText,
              kNote +
                  "\r\n创建存储过程 [dbo].[P] 完成\r\n创建存储过程 [dbo].[P0] "
                  "完成\r\n创建视图 [dbo].[V] 完成\r\n创建函数 [dbo].[F] 完成\r\n");
    // The status holds the message for the last object handled.
    EXPECT_EQ(run.view.status, "创建函数 [dbo].[F]");
  }
}

// An object the server rejects is reported and the run goes on; what uses it is not sent.
TEST(CreateQueryObjects, DirectModeGoesOnAfterARejectedObject) {
  QueryRun run(withQueries({"F", "P", "P0", "V", "X"}));
  // Only the view's CREATE statement contains [dbo].[V], so only that send is rejected.
  run.connection.failOn("[dbo].[V]", {.description = "Incorrect syntax near 'FROM'.", .times = -1});
  EXPECT_NO_THROW(createQueryObjects(run.ctx, ExecMode::Direct, fake(threeKinds())));
  // F is never sent, because the view it uses was not created.
  EXPECT_EQ(run.connection.statements, (std::vector<std::string>{kProcedure, kBare, kView}));
  EXPECT_EQ(run.view.logText,
            kNote +
                "\r\n创建存储过程 [dbo].[P] 完成\r\n创建存储过程 [dbo].[P0] 完成\r\n"
                "查询 [V] 未创建: 服务器拒绝了创建语句: Incorrect syntax near 'FROM'.\r\n"
                "查询 [F] 未创建: 使用的查询 [V] 未创建\r\n");
  EXPECT_EQ(run.view.status, "查询 [F] 未创建: 使用的查询 [V] 未创建");
}

// A translation that cannot stand as one batch is not sent: a line that reads "go" would split
// the script there, and a view takes no parameters.
TEST(CreateQueryObjects, BatchesThatCannotStandAreReported) {
  Translation go = view("SELECT [a]\r\n  GO \r\nFROM [t]");
  Translation withParameter = view("SELECT @p");
  withParameter.parameters = {{"@p", "int", "p"}};
  // A body of only blanks and a line break counts as empty.
  Translation empty = view(" \r\n");
  QueryRun run(withQueries({"B", "E", "G", "W"}));
  const QueryTranslator answers = fake({{"G", go}, {"W", withParameter}, {"E", empty}});
  // A translation that fails outright costs its query alone.
  const QueryTranslator translate = [&](const Catalogue& cat, const Query& q) {
    if (q.name == "B") {
      throw std::out_of_range("vector::at");
    }
    return answers(cat, q);
  };
  EXPECT_EQ(createQueryObjects(run.ctx, ExecMode::Script, translate),
            "\r\n go"
            "\r\n--查询 [B] 未创建: 转换时出错: vector::at"
            "\r\n--查询 [E] 未创建: 转换结果为空"
            "\r\n--查询 [W] 未创建: 视图不能带参数"
            "\r\n--查询 [G] 未创建: 转换结果中有单独成行的 go 或控制字符,无法作为一个批处理执行");
}

// A query that needs no rewriting comes out as the view generator has always written it.
TEST(CreateQueryObjects, AQueryAsWrittenIsTheViewOfOld) {
  Catalogue cat = withQueries({"Q1"});
  cat.queries[0].sql = "SELECT * FROM Items;\r\n";
  cat.views = {{"Q1", "SELECT * FROM Items;\r\n", {"ID", "Name"}}};
  Table items;
  items.name = "Items";
  items.columns = {{.name = "ID", .ordinal = 1, .data_type = 3},
                   {.name = "Name", .ordinal = 2, .data_type = 130}};
  cat.tables = {items};
  Translation asWritten;
  asWritten.kind = ObjectKind::View;
  // This Translation has no body, yet the expected text is the view generator's output:
  // lowercased, with the trailing semicolon and line break dropped.
  asWritten.as_written = true;
  QueryRun run(cat);
  EXPECT_EQ(createQueryObjects(run.ctx, ExecMode::Script, fake({{"Q1", asWritten}})),
            "\r\n go\r\nCreate view [dbo].[Q1] As select * from items ");
  // The run's own generator: translated by default, as written when asked.
  for (QueryMode mode : {QueryMode::Translate, QueryMode::AsWritten}) {
    QueryRun each(cat);
    each.settings.queries = mode;
    EXPECT_EQ(CreatViewSql(each.ctx, ExecMode::Script),
              "\r\n go\r\nCreate view [dbo].[Q1] As select * from items ");
  }
}

// As written, only the views are carried; translated, every query is at least named.
TEST(CreateQueryObjects, AsWrittenCarriesNoOtherQuery) {
  Catalogue cat = withQueries({"Q1", "Upd"});
  cat.queries[0].sql = "SELECT * FROM Items;\r\n";
  cat.queries[1].kind = QueryKind::Update;
  cat.queries[1].sql = "UPDATE Items SET n = 1;\r\n";
  cat.views = {{"Q1", "SELECT * FROM Items;\r\n", {"ID", "Name"}}};
  QueryRun asWritten(cat);
  asWritten.settings.queries = QueryMode::AsWritten;
  // In AsWritten mode the update query is not mentioned at all. With the run's default translation
  // it appears in brackets.
  EXPECT_EQ(CreatViewSql(asWritten.ctx, ExecMode::Script).find("Upd"), std::string::npos);
  QueryRun translated(cat);
  EXPECT_NE(CreatViewSql(translated.ctx, ExecMode::Script).find("[Upd]"), std::string::npos);
}

}  // namespace
}  // namespace lumbrel
