#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "script/generator_harness.h"
#include "script/generators.h"

namespace lumbrel {
namespace {

using testing::Harness;
using Kind = Value::Kind;

// Rows handed by the test, per table name, in batches of the size asked for.
class FakeRows : public RowSource {
 public:
  std::map<std::string, std::vector<Row>> rows;
  std::vector<std::size_t> batchSizes;

  std::size_t readRows(const Table& table, std::size_t batch_rows, const RowSink& sink) override {
    batchSizes.push_back(batch_rows);
    const std::vector<Row>& all = rows[table.name];
    for (std::size_t from = 0; from < all.size(); from += batch_rows) {
      const auto end = std::min(all.size(), from + batch_rows);
      if (!sink(std::vector<Row>(all.begin() + static_cast<std::ptrdiff_t>(from),
                                 all.begin() + static_cast<std::ptrdiff_t>(end)))) {
        break;
      }
    }
    return all.size();
  }
};

struct InlineHarness : Harness {
  FakeRows fake;
  InlineHarness() {
    settings.data_copy = DataCopy::Rows;
    ctx.rows = &fake;
    ctx.target = nullptr;
  }
};

Value integer(std::int64_t n) {
  return {.kind = Kind::Integer, .whole = n};
}
Value textValue(std::string s) {
  return {.kind = Kind::Text, .text = std::move(s)};
}
Value date(double day) {
  return {.kind = Kind::Date, .real = day};
}

Table orders(bool identity) {
  Table t;
  t.name = "Orders";
  t.columns = {
      {.name = "ID", .ordinal = 1, .data_type = oledb::kInteger, .auto_increment = identity},
      {.name = "Name", .ordinal = 2, .data_type = oledb::kWChar, .max_length = 20},
      {.name = "When", .ordinal = 3, .data_type = oledb::kDate}};
  return t;
}

constexpr double kDay0632_01_01 = -463126;

TEST(InlineRows, ScriptWritesAStatementPerRowInsideTheIdentitySwitch) {
  InlineHarness h;
  h.cat.tables = {orders(true), orders(false)};
  h.cat.tables[1].name = "Plain";
  h.fake.rows["Orders"] = {{integer(1), textValue("Zoë"), date(0)}, {integer(2), Value{}, Value{}}};
  h.fake.rows["Plain"] = {{integer(3), textValue("a'b"), Value{}}};
  // Called as the server copy is, through CreateOpenDataSource: no OPENDATASOURCE, and the path
  // (with a line break that the server copy refuses) plays no part.
  EXPECT_EQ(CreateOpenDataSource(h.ctx, "C:\\a\nb.mdb", ExecMode::Script),
            "--[Orders]:\r\n"
            "SET IDENTITY_INSERT [dbo].[Orders] ON\r\n"
            " go \r\n"
            "\r\n"
            "INSERT INTO [dbo].[Orders] ([ID],[Name],[When]) VALUES "
            "(1,N'Zoë','1899-12-30T00:00:00.000')\r\n"
            "INSERT INTO [dbo].[Orders] ([ID],[Name],[When]) VALUES (2,NULL,NULL)\r\n"
            " go \r\n"
            "\r\n"
            "SET IDENTITY_INSERT [dbo].[Orders] Off\r\n"
            " go \r\n"
            "\r\n"
            "\r\n"
            "--[Plain]:\r\n"
            "INSERT INTO [dbo].[Plain] ([ID],[Name],[When]) VALUES (3,N'a''b',NULL)\r\n"
            " go \r\n"
            "\r\n"
            "\r\n");
  EXPECT_EQ(h.view.statuses, (std::vector<std::string>{"创建导入表 [dbo].[Orders]的Sql脚本",
                                                       "创建导入表 [dbo].[Plain]的Sql脚本"}));
  EXPECT_EQ(h.view.progressWidths, (std::vector<int>{0, kProgressFull}));
  EXPECT_TRUE(h.view.logText.empty());
}

TEST(InlineRows, PageCallsEachStatement) {
  InlineHarness h;
  h.cat.tables = {orders(true)};
  h.fake.rows["Orders"] = {{integer(1), textValue("say \"hi\"\r\n<%"), date(0.5)}};
  EXPECT_EQ(writeRowsInline(h.ctx, ExecMode::Asp),
            "'[Orders]:\r\n"
            "CONN.execute(\"SET IDENTITY_INSERT [dbo].[Orders] ON\")\r\n"
            "\r\n"
            "CONN.execute(\"INSERT INTO [dbo].[Orders] ([ID],[Name],[When]) VALUES "
            "(1,N'say \"\"hi\"\"'+nchar(13)+nchar(10)+N'<%','1899-12-30T12:00:00.000')\")\r\n"
            "\r\n"
            "CONN.execute(\"SET IDENTITY_INSERT [dbo].[Orders] Off\")\r\n"
            "\r\n"
            "\r\n");
  EXPECT_EQ(h.view.statuses, (std::vector<std::string>{"创建导入表 [dbo].[Orders]的Asp脚本"}));
}

// Lines of the text, without their line breaks.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + 2;
  }
  lines.push_back(text.substr(from));
  return lines;
}

TEST(InlineRows, BatchesOfTwoHundredRows) {
  InlineHarness h;
  h.cat.tables = {orders(false)};
  for (int i = 1; i <= 450; ++i) {
    h.fake.rows["Orders"].push_back({integer(i), Value{}, Value{}});
  }
  const std::vector<std::string> lines = linesOf(writeRowsInline(h.ctx, ExecMode::Script));
  // The row numbers each " go" line follows, and every row once in order.
  std::vector<int> goAfter;
  int lastRow = 0;
  for (const std::string& line : lines) {
    if (line == " go ") {
      goAfter.push_back(lastRow);
    } else if (line.starts_with("INSERT INTO")) {
      const int n = std::stoi(line.substr(line.find("VALUES (") + 8));
      EXPECT_EQ(n, lastRow + 1);
      lastRow = n;
    }
  }
  EXPECT_EQ(lastRow, 450);
  EXPECT_EQ(goAfter, (std::vector<int>{200, 400, 450}));
  EXPECT_EQ(h.fake.batchSizes, (std::vector<std::size_t>{200}));
}

// The bar widens per table as the direct run's copy widens it, and a big table's status line
// counts its rows written, of the rows its definition records (C records none).
TEST(InlineRows, ProgressPerTableAndRowsDone) {
  InlineHarness h;
  h.cat.tables = {orders(false), orders(false), orders(false)};
  h.cat.tables[0].name = "A";
  h.cat.tables[1].name = "Big";
  h.cat.tables[1].recorded_rows = 25000;
  h.cat.tables[2].name = "C";
  h.ctx.progress = {.LastTableIndex = 2, .ProgressStep = 100};
  for (int i = 1; i <= 25000; ++i) {
    h.fake.rows["Big"].push_back({integer(i), Value{}, Value{}});
  }
  h.fake.rows["C"] = std::vector<Row>(10000, {integer(1), Value{}, Value{}});
  writeRowsInline(h.ctx, ExecMode::Asp);
  EXPECT_EQ(h.view.progressWidths, (std::vector<int>{0, 100, 200, kProgressFull}));
  EXPECT_EQ(h.view.statuses, (std::vector<std::string>{
                                 "创建导入表 [dbo].[A]的Asp脚本",
                                 "创建导入表 [dbo].[Big]的Asp脚本",
                                 "创建导入表 [dbo].[Big]的Asp脚本...... 10000/25000",
                                 "创建导入表 [dbo].[Big]的Asp脚本...... 20000/25000",
                                 "创建导入表 [dbo].[C]的Asp脚本",
                                 "创建导入表 [dbo].[C]的Asp脚本...... 10000",
                             }));
  EXPECT_EQ(h.view.rows, (std::vector<testing::RecordingView::Rows>{
                             {"Big", 10000, 25000}, {"Big", 20000, 25000}, {"C", 10000, 0}}));
}

// When the run hands its text on as it is made, the rows go out at batch ends in pieces of about
// a megabyte, whatever the table's size: together with what is left at the end they are the text
// the run would otherwise hold whole.
TEST(InlineRows, RowsAreHandedOnAsTheyAreWrittenWhenTheRunStreams) {
  InlineHarness h;
  h.cat.tables = {orders(true)};
  for (int i = 1; i <= 40000; ++i) {
    h.fake.rows["Orders"].push_back({integer(i), textValue(std::string(60, 'n')), date(1)});
  }
  const std::string whole = writeRowsInline(h.ctx, ExecMode::Script);
  ASSERT_GT(whole.size(), std::size_t{4} << 20);

  std::string handedOn;
  std::size_t largest = 0;
  std::size_t pieces = 0;
  h.ctx.spill = [&](std::string_view piece) {
    handedOn += piece;
    largest = std::max(largest, piece.size());
    ++pieces;
  };
  const std::string left = writeRowsInline(h.ctx, ExecMode::Script);
  EXPECT_EQ(handedOn + left, whole);
  EXPECT_GE(pieces, 4U);
  // A megabyte and at most one batch of 200 rows more.
  EXPECT_LE(largest, (std::size_t{1} << 20) + 200 * 200);
  EXPECT_LE(left.size(), (std::size_t{1} << 20) + 200 * 200);
}

TEST(InlineRows, EarlyDatesGoInAsNullAndAreReported) {
  InlineHarness h;
  h.cat.tables = {orders(true), orders(false)};
  h.cat.tables[0].indexes = {
      {.name = "PrimaryKey", .primary_key = true, .columns = {{.name = "ID"}}}};
  h.cat.tables[1].name = "NoKey";
  // The catalogue's count of early dates: the server copy's warning that the table's copy will
  // fail does not apply here.
  h.cat.tables[0].columns[2].early_dates = 1;
  h.fake.rows["Orders"] = {{integer(1), textValue("ok"), date(0)},
                           {integer(7), textValue("old"), date(kDay0632_01_01)}};
  h.fake.rows["NoKey"] = {{integer(1), textValue("x"), date(0)},
                          {integer(1), textValue("y"), date(kDay0632_01_01 - 0.5)}};
  const std::string reportOrders =
      "表 [dbo].[Orders] 中主键 [ID]=7 的行的列 [When] 的值 0632-01-01 00:00:00 早于 "
      "1753-01-01,SQL Server 的 datetime 不能保存,该值以 NULL 导入";
  const std::string reportNoKey =
      "表 [dbo].[NoKey] 中第 2 行的列 [When] 的值 0632-01-01 12:00:00 早于 "
      "1753-01-01,SQL Server 的 datetime 不能保存,该值以 NULL 导入";

  for (const ExecMode exec : {ExecMode::Script, ExecMode::Asp}) {
    InlineHarness run;
    run.cat.tables = h.cat.tables;
    run.fake.rows = h.fake.rows;
    const std::string text = CreateOpenDataSource(run.ctx, "a.mdb", exec);
    const std::string prefix = exec == ExecMode::Script ? "--" : "'";
    // The comment stands on its own line just before the row's statement, which holds NULL.
    const std::string statement =
        "INSERT INTO [dbo].[Orders] ([ID],[Name],[When]) VALUES (7,N'old',NULL)";
    const std::string line =
        exec == ExecMode::Script ? statement : "CONN.execute(\"" + statement + "\")";
    EXPECT_NE(text.find("\r\n" + prefix + reportOrders + "\r\n" + line + "\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\n" + prefix + reportNoKey + "\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("将会失败"), std::string::npos);
    EXPECT_EQ(run.view.logText, reportOrders + "\r\n" + reportNoKey + "\r\n");
    EXPECT_NE(std::find(run.view.statuses.begin(), run.view.statuses.end(), reportOrders),
              run.view.statuses.end());
  }
}

// A run whose catalogue is a copy with a column left out (its name held a control character):
// the rows are read by the file's own table, and the statement carries the other columns' values.
TEST(InlineRows, ColumnsLeftOutOfTheRunAreLeftOutOfTheRows) {
  InlineHarness h;
  Catalogue whole;
  whole.tables = {orders(false)};
  whole.tables[0].columns[1].name = "Na\nme";
  whole.tables[0].indexes = {
      {.name = "PrimaryKey", .primary_key = true, .columns = {{.name = "Na\nme"}}}};
  h.cat.tables = {orders(false)};
  h.cat.tables[0].columns.erase(h.cat.tables[0].columns.begin() + 1);
  h.ctx.rows_catalogue = &whole;
  h.fake.rows["Orders"] = {{integer(1), textValue("k"), date(0)},
                           {integer(2), textValue("k2"), date(kDay0632_01_01)}};
  const std::string text = writeRowsInline(h.ctx, ExecMode::Script);
  EXPECT_NE(text.find("INSERT INTO [dbo].[Orders] ([ID],[When]) VALUES "
                      "(1,'1899-12-30T00:00:00.000')\r\n"),
            std::string::npos)
      << text;
  // The row is found again by the key it has in the file.
  EXPECT_NE(text.find("--表 [dbo].[Orders] 中主键 [Na me]=k2 的行的列 [When] 的值 0632-01-01"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("VALUES (2,NULL)\r\n"), std::string::npos) << text;
}

TEST(InlineRows, ReadingFaultsEndTheRun) {
  struct FailingRows : RowSource {
    std::size_t readRows(const Table&, std::size_t, const RowSink& sink) override {
      sink({{integer(1), Value{}, Value{}}});
      throw damagedFile("a.mdb", "表 [Orders] 的数据");
    }
  } failing;
  InlineHarness h;
  h.cat.tables = {orders(false)};
  h.ctx.rows = &failing;
  EXPECT_THROW(writeRowsInline(h.ctx, ExecMode::Script), SourceError);

  // A row with a value too few.
  InlineHarness shortRow;
  shortRow.cat.tables = {orders(false)};
  shortRow.fake.rows["Orders"] = {{integer(1), Value{}}};
  EXPECT_THROW(writeRowsInline(shortRow.ctx, ExecMode::Script), SourceError);

  // No row source at all.
  InlineHarness none;
  none.cat.tables = {orders(false)};
  none.ctx.rows = nullptr;
  EXPECT_THROW(writeRowsInline(none.ctx, ExecMode::Script), LumbrelError);
}

}  // namespace
}  // namespace lumbrel
