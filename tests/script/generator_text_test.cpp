#include "script/generator_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "generator_harness.h"
#include "script/generators.h"
#include "script/orvane.h"

namespace lumbrel {
namespace {

using testing::Harness;

// A catalogue in which every generator has something to execute.
void fill(Catalogue& cat) {
  Table t;
  t.name = "T";
  t.columns = {{.name = "ID", .ordinal = 1, .data_type = oledb::kInteger, .nullable = false}};
  t.indexes = {{.name = "PrimaryKey", .unique = true, .primary_key = true, .columns = {{"ID"}}}};
  cat.tables = {t};
  cat.foreign_keys = {{.fk_table = "T",
                       .fk_name = "TT",
                       .fk_column = "ID",
                       .pk_table = "T",
                       .pk_column = "ID",
                       .update_rule = "NO ACTION",
                       .delete_rule = "NO ACTION",
                       .pk_name = "PrimaryKey"}};
  cat.views = {{.name = "V", .definition = "SELECT T.ID\r\nFROM T;\r\n", .columns = {"ID"}}};
  cat.queries = {{"V", QueryKind::Select, "SELECT T.ID\r\nFROM T;\r\n", {}, {"ID"}}};
}

// A direct run without an open connection is refused with one message, whichever generator
// finds it.
TEST(DirectTarget, EveryGeneratorRefusesADirectRunWithoutAConnection) {
  const std::string expected = "直接导入需要先连接 SQL Server,但连接没有打开。";
  const std::vector<std::pair<const char*, std::function<void(RunContext&)>>> generators = {
      {"CreatTableSql", [](RunContext& c) { CreatTableSql(c, "T", ExecMode::Direct); }},
      {"CreatIndexSql", [](RunContext& c) { CreatIndexSql(c, "T", ExecMode::Direct); }},
      {"CreatForeignSql", [](RunContext& c) { CreatForeignSql(c, ExecMode::Direct); }},
      {"CreatViewSql", [](RunContext& c) { CreatViewSql(c, ExecMode::Direct); }},
      {"CreateOpenDataSource",
       [](RunContext& c) { CreateOpenDataSource(c, "C:\\db\\a.mdb", ExecMode::Direct); }},
  };
  for (const auto& [name, generate] : generators) {
    Harness h;
    fill(h.cat);
    h.ctx.target = nullptr;
    try {
      generate(h.ctx);
      ADD_FAILURE() << name << " ran without a connection";
    } catch (const LumbrelError& e) {
      EXPECT_EQ(e.what(), expected) << name;
    }
  }
  Harness h;
  fill(h.cat);
  h.ctx.target = nullptr;
  EXPECT_EQ(Orvane(h.ctx, "a.mdb", ExecMode::Direct), RunOutcome::Failed);
  EXPECT_EQ(h.view.messages.back(), expected);
}

// A statement of several lines becomes one call of the page whose every line is a literal of its
// own; a line break that is not one of the statement's (inside a name) is left to the literal.
TEST(AspCall, EachLineOfAStatementIsALiteralOfItsOwn) {
  EXPECT_EQ(aspCall("drop table [a\"b]"), "CONN.execute(\"drop table [a\"\"b]\")");
  const std::string sql = "CREATE TABLE [t] (\r\n   [a] int,\r\n  ) ON [Primary]";
  EXPECT_EQ(aspCall(sql, {18, 31}),
            "CONN.execute(\"CREATE TABLE [t] (\" & _\r\n"
            "   \"[a] int,\" & _\r\n"
            "  \") ON [Primary]\")");
}

TEST(GeneratorText, CommentPrefixAndStatusPerMode) {
  EXPECT_EQ(commentPrefix(ExecMode::Script), "--");
  EXPECT_EQ(commentPrefix(ExecMode::Asp), "'");
  EXPECT_EQ(commentPrefix(ExecMode::Direct), "");
  EXPECT_EQ(makingStatus(ExecMode::Script, "创建表 [dbo].[T]"), "创建表 [dbo].[T]的Sql脚本");
  EXPECT_EQ(makingStatus(ExecMode::Asp, "创建表 [dbo].[T]"), "创建表 [dbo].[T]的Asp脚本");
  EXPECT_EQ(makingStatus(ExecMode::Direct, "创建表 [dbo].[T]"), "创建表 [dbo].[T]");
  for (const ExecMode exec : {ExecMode::Script, ExecMode::Asp, ExecMode::Direct}) {
    std::string status = "创建索引 [dbo].[ix]";
    addMakingSuffix(status, exec);
    EXPECT_EQ(status, makingStatus(exec, "创建索引 [dbo].[ix]"));
  }
  EXPECT_EQ(tableHeading(ExecMode::Script, "a]\r\nb"), "--[a]]  b]:\r\n");
  EXPECT_EQ(tableHeading(ExecMode::Asp, "T"), "'[T]:\r\n");
  EXPECT_EQ(tableHeading(ExecMode::Direct, "T"), "");
  // Every byte of the name that needs it takes its most room; the rest is copied as it is.
  EXPECT_EQ(tableHeading(ExecMode::Script, "]]]"), "--[]]]]]]]:\r\n");
  EXPECT_EQ(tableHeading(ExecMode::Asp, ""), "'[]:\r\n");
  EXPECT_EQ(tableHeading(ExecMode::Script, "名称\x7f\t]x"), "--[名称  ]]x]:\r\n");
}

// A table's status line as its rows go: the rows done, of the rows its definition records when
// it records some and they have not been passed (a count out of date says nothing of the total).
TEST(GeneratorText, RowsDoneOfTheRecordedRows) {
  struct Case {
    std::int64_t recorded;
    std::int64_t done;
    std::string line;
    std::int64_t total;  // as the view learns it
  };
  const std::vector<Case> cases = {
      {300'000, 120'000, "正在导入表[Big]的数据...... 120000/300000", 300'000},
      {300'000, 300'000, "正在导入表[Big]的数据...... 300000/300000", 300'000},
      {0, 120'000, "正在导入表[Big]的数据...... 120000", 0},
      {100'000, 120'000, "正在导入表[Big]的数据...... 120000", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Harness h;
    Table big;
    big.name = "Big";
    big.recorded_rows = c.recorded;
    showRowsDone(h.ctx, "正在导入表[Big]的数据", big, c.done);
    EXPECT_EQ(h.view.statuses, std::vector<std::string>{c.line});
    EXPECT_EQ(h.view.rows, (std::vector<testing::RecordingView::Rows>{{"Big", c.done, c.total}}));
  }
}

}  // namespace
}  // namespace lumbrel
