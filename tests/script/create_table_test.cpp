/*
 * Tests CreatTableSql, which builds a CREATE TABLE statement from one catalogue table and returns
 * it in the form ExecMode asks for. Script mode ends the text with a go line. Asp mode wraps it as
 * one CONN.execute call. Direct mode runs it on the harness connection and logs the result. Each
 * test fills a fresh Harness catalogue, calls the generator, and compares the returned text, the
 * status lines, the log and the recorded connection events. Together the cases fix the type
 * mapping, nullability, default rewriting, identity clauses, name escaping, and what happens on
 * empty, unknown or unusable input.
 */
#include <gtest/gtest.h>

#include <string>

#include "script/generator_harness.h"
#include "script/generators.h"

namespace lumbrel {
namespace {

using testing::Harness;
using testing::kCrLf;

// Orders(OrderID auto step 1, Customer text(50) default "new", Amount currency default 0 not
// null, Created date default Now(), Notes memo).
Table orders() {
  // The shared fixture covers one mapping of each kind used in kOrdersStatement. The
  // auto-increment integer becomes IDENTITY (1,1). The sized wide text becomes nvarchar(50) and
  // the unsized one becomes ntext. Currency becomes money and date becomes datetime. Now() turns
  // into getdate(), and the double-quoted "new" becomes the single-quoted 'new'.
  Table t;
  t.name = "Orders";
  t.columns = {
      {.name = "OrderID",
       .ordinal = 1,
       .data_type = oledb::kInteger,
       .nullable = false,
       .auto_increment = true},
      {.name = "Customer",
       .ordinal = 2,
       .data_type = oledb::kWChar,
       .max_length = 50,
       .default_text = "\"new\""},
      {.name = "Amount",
       .ordinal = 3,
       .data_type = oledb::kCurrency,
       .default_text = "0",
       .nullable = false},
      {.name = "Created", .ordinal = 4, .data_type = oledb::kDate, .default_text = "Now()"},
      {.name = "Notes", .ordinal = 5, .data_type = oledb::kWChar},
  };
  return t;
}

// The identity line has a four-space indent and "," with no space before it. Every other line has
// three spaces and " ," as its separator. The last column ends in "null " with no separator, and
// the closing line carries the filegroup clause.
const std::string kOrdersStatement =
    "CREATE TABLE [dbo].[Orders] (\r\n"
    "    [OrderID] integer IDENTITY (1,1) not null,\r\n"
    "   [Customer] nvarchar(50) Default ('new') null ,\r\n"
    "   [Amount] money Default (0) not null ,\r\n"
    "   [Created] datetime Default (getdate()) null ,\r\n"
    "   [Notes] ntext null \r\n"
    "  ) ON [Primary]";

// Script mode puts kCrLf before the statement and "\r\n go" after it. It sets one status line and
// never touches the connection.
TEST(CreatTableSql, WorkedExampleScript) {
  Harness h;
  h.cat.tables = {orders()};
  EXPECT_EQ(CreatTableSql(h.ctx, "Orders", ExecMode::Script), kCrLf + kOrdersStatement + "\r\n go");
  EXPECT_EQ(h.view.statuses, (std::vector<std::string>{"创建表 [dbo].[Orders]的Sql脚本"}));
  EXPECT_TRUE(h.conn.events.empty());
}

// In Asp mode every line becomes a quoted fragment followed by the line-continuation marker " &
// _". The leading spaces of each line stay outside the quotes, so the whole statement is one
// CONN.execute argument.
TEST(CreatTableSql, WorkedExampleAsp) {
  Harness h;
  h.cat.tables = {orders()};
  EXPECT_EQ(CreatTableSql(h.ctx, "Orders", ExecMode::Asp),
            "\r\n"
            "CONN.execute(\"CREATE TABLE [dbo].[Orders] (\" & _\r\n"
            "    \"[OrderID] integer IDENTITY (1,1) not null,\" & _\r\n"
            "   \"[Customer] nvarchar(50) Default ('new') null ,\" & _\r\n"
            "   \"[Amount] money Default (0) not null ,\" & _\r\n"
            "   \"[Created] datetime Default (getdate()) null ,\" & _\r\n"
            "   \"[Notes] ntext null \" & _\r\n"
            "  \") ON [Primary]\")");
  EXPECT_EQ(h.view.statuses, (std::vector<std::string>{"创建表 [dbo].[Orders]的Asp脚本"}));
  EXPECT_TRUE(h.conn.events.empty());
}

// Direct mode returns the statement without the go line and sends it once to the connection. The
// completion line is added to the log only after that execution.
TEST(CreatTableSql, WorkedExampleDirect) {
  Harness h;
  h.cat.tables = {orders()};
  EXPECT_EQ(CreatTableSql(h.ctx, "Orders", ExecMode::Direct), kCrLf + kOrdersStatement);
  EXPECT_EQ(h.conn.events, (std::vector<std::string>{"exec " + kOrdersStatement}));
  EXPECT_EQ(h.view.statuses, (std::vector<std::string>{"创建表 [dbo].[Orders]"}));
  EXPECT_EQ(h.view.log(), "创建表 [dbo].[Orders] 完成\r\n");
}

// When the connection rejects the statement, TargetError propagates out of the generator. No
// completion line reaches the log, because logging comes after the statement runs.
TEST(CreatTableSql, RejectedStatementRisesWithoutLogLine) {
  Harness h;
  h.cat.tables = {orders()};
  h.conn.failOn("CREATE TABLE", {.description = "There is already an object named 'Orders'"});
  EXPECT_THROW(CreatTableSql(h.ctx, "Orders", ExecMode::Direct), TargetError);
  EXPECT_EQ(h.view.log(), "");
}

// With unicode off, nvarchar(50) becomes varchar(50) and ntext becomes text. The rest of the line
// is unchanged.
TEST(CreatTableSql, UnicodeOffGivesSingleByteText) {
  Harness h;
  h.cat.tables = {orders()};
  h.settings.unicode = false;
  const std::string out = CreatTableSql(h.ctx, "Orders", ExecMode::Script);
  EXPECT_NE(out.find("   [Customer] varchar(50) Default ('new') null ,\r\n"), std::string::npos);
  EXPECT_NE(out.find("   [Notes] text null \r\n"), std::string::npos);
}

// The identity clause takes its step from increment, so 10 gives IDENTITY (1,10). The column is
// written "not null" even though nullable is left at its default. Being the last line, it gets no
// separator.
TEST(CreatTableSql, OnlyTheIdentityColumn) {
  Harness h;
  Table t;
  t.name = "t";
  t.columns = {{.name = "id",
                .ordinal = 1,
                .data_type = oledb::kInteger,
                .auto_increment = true,
                .increment = 10}};
  h.cat.tables = {t};
  EXPECT_EQ(CreatTableSql(h.ctx, "t", ExecMode::Script),
            "\r\nCREATE TABLE [dbo].[t] (\r\n"
            "    [id] integer IDENTITY (1,10) not null\r\n"
            "  ) ON [Primary]\r\n go");
}

// A table name that the catalogue does not hold gives an empty result, with no status and no
// connection use.
TEST(CreatTableSql, UnknownTableGivesNothing) {
  Harness h;
  h.cat.tables = {orders()};
  EXPECT_EQ(CreatTableSql(h.ctx, "Nope", ExecMode::Direct), "");
  EXPECT_TRUE(h.view.statuses.empty());
  EXPECT_TRUE(h.conn.events.empty());
}

// A table with no columns is skipped in each mode. The result is empty and no statement is sent.
// Exactly one status line names the table, and that same line is logged with a CRLF. SCOPED_TRACE
// records which mode failed.
TEST(CreatTableSql, TableWithoutColumnsIsReportedAndSkipped) {
  for (ExecMode exec : {ExecMode::Script, ExecMode::Asp, ExecMode::Direct}) {
    SCOPED_TRACE(static_cast<int>(exec));
    Harness h;
    Table t;
    t.name = "Hollow";
    h.cat.tables = {t};
    EXPECT_EQ(CreatTableSql(h.ctx, "Hollow", exec), "");
    EXPECT_TRUE(h.conn.events.empty());
    ASSERT_EQ(h.view.statuses.size(), 1u);
    EXPECT_NE(h.view.statuses[0].find("[Hollow] 没有列"), std::string::npos);
    EXPECT_EQ(h.view.log(), h.view.statuses[0] + "\r\n");
  }
}

// An unknown type code such as 999 leaves the type empty, which puts two spaces between the name
// and "null". A status quoting the code comes before the usual script status, so there are two
// statuses, and the code also shows up in the log.
TEST(CreatTableSql, UnknownTypeIsReportedAndWrittenWithoutType) {
  Harness h;
  Table t;
  t.name = "t";
  t.columns = {{.name = "x", .ordinal = 1, .data_type = 999}};
  h.cat.tables = {t};
  const std::string out = CreatTableSql(h.ctx, "t", ExecMode::Script);
  EXPECT_NE(out.find("\r\n   [x]  null \r\n"), std::string::npos);
  ASSERT_EQ(h.view.statuses.size(), 2u);
  EXPECT_NE(h.view.statuses[0].find("[x] 的类型(代码 999)"), std::string::npos);
  EXPECT_NE(h.view.log().find("代码 999"), std::string::npos);
  EXPECT_EQ(h.view.statuses[1], "创建表 [dbo].[t]的Sql脚本");
}

// A default whose text would close the Default parentheses is dropped entirely. The column is
// written as if it had no default, none of the text reaches the output, and the omission is
// logged.
TEST(CreatTableSql, DefaultThatCannotStandIsLeftOutAndReported) {
  Harness h;
  Table t;
  t.name = "t";
  t.columns = {{.name = "n",
                .ordinal = 1,
                .data_type = oledb::kInteger,
                .default_text = "0) drop table x --"}};
  h.cat.tables = {t};
  const std::string out = CreatTableSql(h.ctx, "t", ExecMode::Script);
  EXPECT_NE(out.find("   [n] integer null \r\n"), std::string::npos);
  EXPECT_EQ(out.find("drop"), std::string::npos);
  EXPECT_NE(h.view.log().find("已省略该默认值"), std::string::npos);
}

// Inside brackets, "]" is doubled. The double quote stays as it is in Script mode but is doubled
// in Asp mode, because there it sits inside a quoted literal. The status keeps the name unescaped.
TEST(CreatTableSql, NamesCannotEndTheirBracketsOrTheLiteral) {
  Harness h;
  Table t;
  t.name = "a]b\"c";
  t.columns = {
      {.name = "x]\"y", .ordinal = 1, .data_type = oledb::kInteger, .auto_increment = true},
      {.name = "p]q", .ordinal = 2, .data_type = oledb::kWChar, .max_length = 5}};
  h.cat.tables = {t};
  EXPECT_EQ(CreatTableSql(h.ctx, t.name, ExecMode::Script),
            "\r\nCREATE TABLE [dbo].[a]]b\"c] (\r\n"
            "    [x]]\"y] integer IDENTITY (1,1) not null,\r\n"
            "   [p]]q] nvarchar(5) null \r\n"
            "  ) ON [Primary]\r\n go");
  EXPECT_EQ(CreatTableSql(h.ctx, t.name, ExecMode::Asp),
            "\r\nCONN.execute(\"CREATE TABLE [dbo].[a]]b\"\"c] (\" & _\r\n"
            "    \"[x]]\"\"y] integer IDENTITY (1,1) not null,\" & _\r\n"
            "   \"[p]]q] nvarchar(5) null \" & _\r\n"
            "  \") ON [Primary]\")");
  // The status line shows the name as it is.
  EXPECT_EQ(h.view.status, "创建表 [dbo].[a]b\"c]的Asp脚本");
}

// Columns are written sorted by ordinal. A gap (2 then 4) loses no column, and only the last one
// goes without a separator.
TEST(CreatTableSql, ColumnsInOrdinalOrderAllWritten) {
  Harness h;
  Table t;
  t.name = "t";
  // Out of order and with a gap in the positions: every column is still written, in order.
  t.columns = {{.name = "c", .ordinal = 4, .data_type = oledb::kInteger},
               {.name = "a", .ordinal = 1, .data_type = oledb::kInteger},
               {.name = "b", .ordinal = 2, .data_type = oledb::kInteger}};
  h.cat.tables = {t};
  EXPECT_EQ(CreatTableSql(h.ctx, "t", ExecMode::Script),
            "\r\nCREATE TABLE [dbo].[t] (\r\n"
            "   [a] integer null ,\r\n"
            "   [b] integer null ,\r\n"
            "   [c] integer null \r\n"
            "  ) ON [Primary]\r\n go");
}

// A column in the primary-key index is written not null even with default nullability. Numeric
// with precision 18 and scale 4 gives decimal(18,4). Sized binary gives varbinary unless it is
// fixed_length, which gives binary. long_binary gives image. A boolean default of -1 becomes bit
// Default (1) not null. The date literal #7/4/2001# is read month first and rewritten as
// '20010704'.
TEST(CreatTableSql, KeyColumnsNotNullAndLossFreeTypes) {
  Harness h;
  Table t;
  t.name = "t";
  t.columns = {
      {.name = "k", .ordinal = 1, .data_type = oledb::kGuid},
      {.name = "amount", .ordinal = 2, .data_type = oledb::kNumeric, .precision = 18, .scale = 4},
      {.name = "hash", .ordinal = 3, .data_type = oledb::kBinary, .max_length = 16},
      {.name = "photo", .ordinal = 4, .data_type = oledb::kBinary, .long_binary = true},
      {.name = "flag", .ordinal = 5, .data_type = oledb::kBoolean, .default_text = "-1"},
      {.name = "since", .ordinal = 6, .data_type = oledb::kDate, .default_text = "#7/4/2001#"},
      // Fixed-length binary keeps its padding; a variable one keeps each value's own length.
      {.name = "code",
       .ordinal = 7,
       .data_type = oledb::kBinary,
       .max_length = 8,
       .fixed_length = true},
  };
  // This index is what makes k a primary-key column.
  t.indexes = {{.name = "pk", .unique = true, .primary_key = true, .columns = {{"k"}}}};
  h.cat.tables = {t};
  EXPECT_EQ(CreatTableSql(h.ctx, "t", ExecMode::Script),
            "\r\nCREATE TABLE [dbo].[t] (\r\n"
            "   [k] uniqueidentifier not null ,\r\n"
            "   [amount] decimal(18,4) null ,\r\n"
            "   [hash] varbinary(16) null ,\r\n"
            "   [photo] image null ,\r\n"
            "   [flag] bit Default (1) not null ,\r\n"
            "   [since] datetime Default ('20010704') null ,\r\n"
            "   [code] binary(8) null \r\n"
            "  ) ON [Primary]\r\n go");
}

// The stored default is a double-quoted literal with doubled inner double quotes. It becomes a
// single-quoted literal with those collapsed and the apostrophe doubled. Asp mode then doubles the
// double quotes again for the outer call.
TEST(CreatTableSql, TextDefaultQuotesByMode) {
  Harness h;
  Table t;
  t.name = "t";
  t.columns = {{.name = "s",
                .ordinal = 1,
                .data_type = oledb::kWChar,
                .max_length = 9,
                .default_text = "\"say \"\"it's\"\"\""}};
  h.cat.tables = {t};
  EXPECT_NE(CreatTableSql(h.ctx, "t", ExecMode::Script).find("Default ('say \"it''s\"')"),
            std::string::npos);
  EXPECT_NE(CreatTableSql(h.ctx, "t", ExecMode::Asp).find("Default ('say \"\"it''s\"\"')"),
            std::string::npos);
}

}  // namespace
}  // namespace lumbrel
