/*
 * Tests how CreateOpenDataSource turns a catalogue into OPENDATASOURCE copy statements in three
 * modes. Script and page modes only return text and touch no connection. Direct mode sends each
 * statement to the Harness's fake connection and also returns the same statements joined by line
 * breaks. The fake view records status lines, log text, progress widths and the questions asked
 * after a failed copy, and its queued answers decide whether the run retries, goes on or stops.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/generator_harness.h"
#include "script/generators.h"

namespace lumbrel {
namespace {

using testing::Harness;

// The identity flag marks ID as auto-increment, and that alone decides whether the table's copy is
// wrapped in IDENTITY_INSERT ON and Off statements.
Table table(const std::string& name, bool identity) {
  Table t;
  t.name = name;
  t.columns = {
      {.name = "ID", .ordinal = 1, .data_type = oledb::kInteger, .auto_increment = identity},
      {.name = "Name", .ordinal = 2, .data_type = oledb::kWChar, .max_length = 20}};
  return t;
}

// copyOf writes this same path out literally, so a change here must be made there as well.
const std::string kPath = "C:\\db\\a.mdb";

// Builds the copy statement for table t with its "\r\n " breaks kept, so one string matches both a
// statement the connection received and its place in the returned direct-mode text.
std::string copyOf(const std::string& t) {
  return "INSERT INTO [dbo].[" + t + "] ([ID],[Name]) \r\n SELECT [ID],[Name] \r\n FROM " +
         "OPENDATASOURCE('Microsoft.Jet.OLEDB.4.0','Data Source=\"C:\\db\\a.mdb\"')...[" + t + "]";
}

// Each statement in a script is followed by " go " and a blank line, and a table that switches
// identity insert ends with one more blank line after the Off switch.
TEST(CreateOpenDataSource, WorkedExampleScript) {
  Harness h;
  h.cat.tables = {table("Orders", true)};
  EXPECT_EQ(CreateOpenDataSource(h.ctx, kPath, ExecMode::Script),
            "--[Orders]:\r\n"
            "SET IDENTITY_INSERT [dbo].[Orders] ON\r\n"
            " go \r\n"
            "\r\n"
            "INSERT INTO [dbo].[Orders] ([ID],[Name]) \r\n"
            " SELECT [ID],[Name] \r\n"
            " FROM OPENDATASOURCE('Microsoft.Jet.OLEDB.4.0','Data Source=\"C:\\db\\a.mdb\"')..."
            "[Orders]\r\n"
            " go \r\n"
            "\r\n"
            "SET IDENTITY_INSERT [dbo].[Orders] Off\r\n"
            " go \r\n"
            "\r\n"
            "\r\n");
  EXPECT_EQ(h.view.statuses, (std::vector<std::string>{"创建导入表 [dbo].[Orders]的Sql脚本"}));
  // The bar starts at 0 and ends at 6375, the same full width that direct runs reach after their
  // last table.
  EXPECT_EQ(h.view.progressWidths, (std::vector<int>{0, 6375}));
  EXPECT_TRUE(h.conn.events.empty());
}

// A page wraps each statement in CONN.execute("..."), joins the parts of a multi-line statement
// with " & _" continuations, and doubles the double quotes inside it.
TEST(CreateOpenDataSource, WorkedExampleAsp) {
  Harness h;
  h.cat.tables = {table("Orders", true)};
  EXPECT_EQ(CreateOpenDataSource(h.ctx, kPath, ExecMode::Asp),
            "'[Orders]:\r\n"
            "CONN.execute(\"SET IDENTITY_INSERT [dbo].[Orders] ON\")\r\n"
            "\r\n"
            "CONN.execute(\"INSERT INTO [dbo].[Orders] ([ID],[Name]) \" & _\r\n"
            " \"SELECT [ID],[Name] \" & _\r\n"
            " \"FROM OPENDATASOURCE('Microsoft.Jet.OLEDB.4.0','Data Source=\"\"C:\\db\\a.mdb\"\"')"
            "...[Orders]\")\r\n"
            "\r\n"
            "CONN.execute(\"SET IDENTITY_INSERT [dbo].[Orders] Off\")\r\n"
            "\r\n"
            "\r\n");
  EXPECT_EQ(h.view.statuses, (std::vector<std::string>{"创建导入表 [dbo].[Orders]的Asp脚本"}));
}

// Each table's statements and status come out as they would for that table alone, whatever
// table came before: nothing of one table's statements is carried into the next one's.
TEST(CreateOpenDataSource, EachTableAsIfAlone) {
  const Table tables[] = {table("Orders", true), table("Customer Names", false), table("A", true),
                          table("Lines", false)};
  for (const ExecMode exec : {ExecMode::Script, ExecMode::Asp}) {
    Harness all;
    std::string alone;
    std::vector<std::string> statuses;
    // Each table is also run in a Harness of its own, and the concatenation of those outputs must
    // equal the output of the run over all the tables.
    for (const Table& t : tables) {
      all.cat.tables.push_back(t);
      Harness one;
      one.cat.tables = {t};
      alone += CreateOpenDataSource(one.ctx, kPath, exec);
      statuses.insert(statuses.end(), one.view.statuses.begin(), one.view.statuses.end());
    }
    EXPECT_EQ(CreateOpenDataSource(all.ctx, kPath, exec), alone);
    EXPECT_EQ(all.view.statuses, statuses);
  }
}

TEST(CreateOpenDataSource, DirectRunsEveryTable) {
  Harness h;
  h.cat.tables = {table("A", true), table("B", false)};
  // Tables before the last one each add ProgressStep to the bar, so two tables give 0, then 3187,
  // then the full 6375.
  h.ctx.progress = {.LastTableIndex = 1, .ProgressStep = 3187};
  EXPECT_EQ(CreateOpenDataSource(h.ctx, kPath, ExecMode::Direct),
            "SET IDENTITY_INSERT [dbo].[A] ON\r\n" + copyOf("A") +
                "\r\nSET IDENTITY_INSERT [dbo].[A] Off\r\n" + copyOf("B") + "\r\n");
  EXPECT_EQ(h.conn.statements,
            (std::vector<std::string>{"SET IDENTITY_INSERT [dbo].[A] ON", copyOf("A"),
                                      "SET IDENTITY_INSERT [dbo].[A] Off", copyOf("B")}));
  EXPECT_EQ(h.view.statuses,
            (std::vector<std::string>{"开启表[A]的标识列插入", "正在导入表[A]的数据......",
                                      "导入表[A]的数据完成!", "关闭表[A]的标识列插入",
                                      "正在导入表[B]的数据......", "导入表[B]的数据完成!"}));
  EXPECT_EQ(h.view.log(), "导入表[A]的数据完成!\r\n导入表[B]的数据完成!\r\n");
  // The bar grows for every table but the last, then fills.
  EXPECT_EQ(h.view.progressWidths, (std::vector<int>{0, 3187, 6375}));
  EXPECT_TRUE(h.view.questions.empty());
}

// The connection's limit starts at 45 and applies to the first try. A Yes answer retries with 0,
// which means no limit, and that retry passes. The next table then runs at 30, and the connection
// is left at 30 afterwards.
TEST(CreateOpenDataSource, TimeoutAnsweredYesRetriesWithoutLimit) {
  Harness h;
  h.cat.tables = {table("A", false), table("B", false)};
  h.conn.timeout = 45;
  h.conn.failOn("INSERT INTO [dbo].[A]", {.description = "Query timeout expired", .timeout = true});
  h.view.answers = {Answer::Yes};
  CreateOpenDataSource(h.ctx, kPath, ExecMode::Direct);
  ASSERT_EQ(h.view.questions.size(), 1u);
  EXPECT_EQ(h.view.questions[0].kind, "yesnocancel");
  EXPECT_EQ(h.view.questions[0].text, "导入表的数据失败,执行导入表[A]执行超45秒\r\n要重试一次吗?");
  EXPECT_EQ(h.conn.statements, (std::vector<std::string>{copyOf("A"), copyOf("A"), copyOf("B")}));
  // The first try under the connection's limit, the retry without one, the next table at 30.
  EXPECT_EQ(h.conn.timeouts, (std::vector<int>{45, 0, 30}));
  EXPECT_EQ(h.view.log(), "导入表[A]的数据完成!\r\n导入表[B]的数据完成!\r\n");
  EXPECT_EQ(h.conn.timeout, 30);
}

// The timeout flag picks the question: a yes/no/cancel retry prompt for a timeout, an ok/cancel
// continue prompt quoting the error otherwise. The answer is the one queued for it.
struct FailureCase {
  const char* label;
  bool timeout;
  Answer answer;
  const char* kind;
  const char* question;
};

// Answering No to the retry or Ok to the error is the same as going on. The failed table is logged
// as failed, its Off switch is still sent, and the next table is copied.
TEST(CreateOpenDataSource, FailedCopyAnsweredToGoOn) {
  const FailureCase cases[] = {
      {"timeout_no", true, Answer::No, "yesnocancel",
       "导入表的数据失败,执行导入表[A]执行超30秒\r\n要重试一次吗?"},
      {"error_ok", false, Answer::Ok, "okcancel",
       "导入表的数据失败,错误为:\r\nInvalid object name\r\n要继续吗?"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    Harness h;
    h.cat.tables = {table("A", true), table("B", false)};
    h.ctx.progress = {.LastTableIndex = 1, .ProgressStep = 100};
    h.conn.failOn("INSERT INTO [dbo].[A]",
                  {.description = "Invalid object name", .timeout = c.timeout});
    h.view.answers = {c.answer};
    const std::string out = CreateOpenDataSource(h.ctx, kPath, ExecMode::Direct);
    ASSERT_EQ(h.view.questions.size(), 1u);
    EXPECT_EQ(h.view.questions[0].kind, c.kind);
    EXPECT_EQ(h.view.questions[0].text, c.question);
    // The table stays empty, its identity insert is switched off and the run goes on.
    EXPECT_EQ(h.conn.statements,
              (std::vector<std::string>{"SET IDENTITY_INSERT [dbo].[A] ON", copyOf("A"),
                                        "SET IDENTITY_INSERT [dbo].[A] Off", copyOf("B")}));
    EXPECT_EQ(h.view.log(), "导入表[A]的数据失败!\r\n导入表[B]的数据完成!\r\n");
    EXPECT_NE(out.find(copyOf("A")), std::string::npos);
    // The bar still reaches full width, even though one copy failed.
    EXPECT_EQ(h.view.progressWidths.back(), 6375);
  }
}

// Cancel stops everything. The text comes back empty, no Off switch is sent, the next table is
// never touched, the connection keeps its limit of 60 rather than 30, and the bar stays at the one
// step taken.
TEST(CreateOpenDataSource, FailedCopyCancelledEndsTheTransfer) {
  for (bool timeout : {true, false}) {
    SCOPED_TRACE(timeout ? "timeout" : "error");
    Harness h;
    h.cat.tables = {table("A", true), table("B", false)};
    h.ctx.progress = {.LastTableIndex = 1, .ProgressStep = 100};
    h.conn.timeout = 60;
    h.conn.failOn("INSERT INTO [dbo].[A]", {.description = "boom", .timeout = timeout});
    h.view.answers = {Answer::Cancel};
    EXPECT_EQ(CreateOpenDataSource(h.ctx, kPath, ExecMode::Direct), "");
    EXPECT_EQ(h.conn.statements,
              (std::vector<std::string>{"SET IDENTITY_INSERT [dbo].[A] ON", copyOf("A")}));
    EXPECT_EQ(h.view.log(), "导入表[A]的数据失败!\r\n");
    EXPECT_EQ(h.view.status, "导入表[A]的数据失败!");
    EXPECT_EQ(h.conn.timeout, 60);
    EXPECT_EQ(h.view.progressWidths, (std::vector<int>{0, 100}));
  }
}

// An ON switch failing before any copy has run is raised as a TargetError, and no question is
// asked.
TEST(CreateOpenDataSource, IdentitySwitchFailureBeforeFirstCopyRises) {
  Harness h;
  h.cat.tables = {table("A", true)};
  h.conn.failOn("IDENTITY_INSERT [dbo].[A] ON", {.description = "no such table"});
  EXPECT_THROW(CreateOpenDataSource(h.ctx, kPath, ExecMode::Direct), TargetError);
  EXPECT_TRUE(h.view.questions.empty());
}

// An Off switch failing after a copy is logged with its description, and the run goes on. The six
// statements are ON, copy and Off for each of the two tables.
TEST(CreateOpenDataSource, IdentitySwitchFailureAfterFirstCopyIsLoggedAndPassedOver) {
  Harness h;
  h.cat.tables = {table("A", true), table("B", true)};
  h.conn.failOn("IDENTITY_INSERT [dbo].[A] Off", {.description = "off failed"});
  CreateOpenDataSource(h.ctx, kPath, ExecMode::Direct);
  EXPECT_EQ(h.conn.statements.size(), 6u);
  EXPECT_EQ(h.view.log(),
            "导入表[A]的数据完成!\r\n关闭表[A]的标识列插入失败:off failed\r\n"
            "导入表[B]的数据完成!\r\n");
}

// With an empty catalogue every mode returns empty text, still moves the bar from 0 to full, and
// sends nothing to the connection.
TEST(CreateOpenDataSource, EmptySourceInEveryMode) {
  for (ExecMode exec : {ExecMode::Script, ExecMode::Asp, ExecMode::Direct}) {
    SCOPED_TRACE(static_cast<int>(exec));
    Harness h;
    EXPECT_EQ(CreateOpenDataSource(h.ctx, kPath, exec), "");
    EXPECT_EQ(h.view.progressWidths, (std::vector<int>{0, 6375}));
    EXPECT_TRUE(h.conn.events.empty());
  }
}

// A table with no columns leaves nothing in the text, not even its heading. A long binary column
// is copied like any other column, and with no identity column there are no switch lines.
TEST(CreateOpenDataSource, TablesWithoutColumnsAreLeftOutOleObjectsCopied) {
  Harness h;
  Table hollow;
  hollow.name = "Hollow";
  Table pictures;
  pictures.name = "Pictures";
  pictures.columns = {
      {.name = "Pic", .ordinal = 1, .data_type = oledb::kBinary, .long_binary = true}};
  h.cat.tables = {hollow, pictures};
  EXPECT_EQ(CreateOpenDataSource(h.ctx, kPath, ExecMode::Script),
            "--[Pictures]:\r\n"
            "INSERT INTO [dbo].[Pictures] ([Pic]) \r\n"
            " SELECT [Pic] \r\n"
            " FROM OPENDATASOURCE('Microsoft.Jet.OLEDB.4.0','Data Source=\"C:\\db\\a.mdb\"')..."
            "[Pictures]\r\n"
            " go \r\n"
            "\r\n");
}

// Inside brackets a "]" becomes "]]". In the path, the single quote is doubled for the
// OPENDATASOURCE literal and the double quote is doubled for the Data Source value. A page doubles
// every double quote once more, so the path's quote ends up as four.
TEST(CreateOpenDataSource, PathAndNamesCannotEndTheirQuotes) {
  Harness h;
  Table t;
  t.name = "x]\"y";
  t.columns = {{.name = "c]", .ordinal = 1, .data_type = oledb::kInteger}};
  h.cat.tables = {t};
  const std::string path = "D:\\o'brien\\\"a\".mdb";
  EXPECT_EQ(CreateOpenDataSource(h.ctx, path, ExecMode::Script),
            "--[x]]\"y]:\r\n"
            "INSERT INTO [dbo].[x]]\"y] ([c]]]) \r\n"
            " SELECT [c]]] \r\n"
            " FROM OPENDATASOURCE('Microsoft.Jet.OLEDB.4.0','Data Source=\"D:\\o''brien\\\"\"a\"\""
            ".mdb\"')...[x]]\"y]\r\n"
            " go \r\n"
            "\r\n");
  EXPECT_EQ(CreateOpenDataSource(h.ctx, path, ExecMode::Asp),
            "'[x]]\"y]:\r\n"
            "CONN.execute(\"INSERT INTO [dbo].[x]]\"\"y] ([c]]]) \" & _\r\n"
            " \"SELECT [c]]] \" & _\r\n"
            " \"FROM OPENDATASOURCE('Microsoft.Jet.OLEDB.4.0','Data Source=\"\"D:\\o''brien\\"
            "\"\"\"\"a\"\"\"\".mdb\"\"')...[x]]\"\"y]\")\r\n"
            "\r\n");
}

// The heading comment turns each "\r" and each "\n" into a space, so "a\r\n" shows as "a" followed
// by two spaces.
TEST(CreateOpenDataSource, LineBreakInANameCannotEndTheCommentLine) {
  for (ExecMode exec : {ExecMode::Script, ExecMode::Asp}) {
    SCOPED_TRACE(static_cast<int>(exec));
    Harness h;
    h.cat.tables = {table("a\r\ndrop database x\n", false)};
    const std::string out = CreateOpenDataSource(h.ctx, kPath, exec);
    const std::string heading = exec == ExecMode::Asp ? "'" : "--";
    EXPECT_EQ(out.substr(0, out.find("\r\n")), heading + "[a  drop database x ]:");
    // Between brackets the name stays whole; in the page its line breaks come from chr(), so
    // that the literal closes on its line. (A run leaves such a table out before this.)
    EXPECT_NE(
        out.find(exec == ExecMode::Asp
                     ? "[dbo].[a\" & chr(13) & \"\" & chr(10) & \"drop database x\" & chr(10) & \"]"
                     : "[dbo].[a\r\ndrop database x\n]"),
        std::string::npos);
  }
}

// A ServerPath in the settings takes the place of the path argument inside Data Source, and the
// argument does not appear anywhere in the text.
TEST(CreateOpenDataSource, ServerPathWinsOverTheSourcePath) {
  Harness h;
  h.cat.tables = {table("A", false)};
  h.settings.ServerPath = "E:\\share\\a.mdb";
  const std::string out = CreateOpenDataSource(h.ctx, "/home/u/a.mdb", ExecMode::Script);
  EXPECT_NE(out.find("Data Source=\"E:\\share\\a.mdb\"')"), std::string::npos);
  EXPECT_EQ(out.find("/home/u"), std::string::npos);
}

// Dates before 1753 cannot go into datetime: before the copies, each column that holds them is
// named with its table and how many, in the text (not in direct mode), the status and the log.
TEST(CreateOpenDataSource, DatesBefore1753AreNamedBeforeTheCopies) {
  // The count 2 and the table and column names come from the column's early_dates entry in the
  // catalogue.
  const std::string message =
      "表 [dbo].[Old] 的列 [Born] 有 2 个早于 1753 年的日期,SQL Server 的 datetime 不能保存,"
      "该表的数据导入将会失败";
  struct Case {
    ExecMode exec;
    std::string line;  // the comment line in the text
  };
  // Direct mode puts no comment line in its text, but it still shows the message as a status and
  // writes it to the log.
  const Case cases[] = {{ExecMode::Script, "--" + message + "\r\n"},
                        {ExecMode::Asp, "'" + message + "\r\n"},
                        {ExecMode::Direct, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.exec));
    Harness h;
    Table old = table("Old", false);
    old.columns.push_back(
        {.name = "Born", .ordinal = 3, .data_type = oledb::kDate, .early_dates = 2});
    Table fine = table("Fine", false);
    fine.columns.push_back({.name = "When", .ordinal = 3, .data_type = oledb::kDate});
    // Old comes after Fine, yet its message must open the output, because the warnings are written
    // before any table's copy.
    h.cat.tables = {fine, old};
    const std::string out = CreateOpenDataSource(h.ctx, kPath, c.exec);
    EXPECT_EQ(out.substr(0, c.line.size()), c.line);
    // No later mention of 1753 is allowed, so the warning appears once and Fine's date column
    // produces none.
    EXPECT_EQ(out.find("1753", c.line.size()), std::string::npos);
    ASSERT_FALSE(h.view.statuses.empty());
    EXPECT_EQ(h.view.statuses.front(), message);
    EXPECT_EQ(h.view.logText.substr(0, message.size() + 2), message + "\r\n");
  }
}

}  // namespace
}  // namespace lumbrel
