/*
 * Tests the Orvane driver, which turns a catalogue of tables into an SQL script, an ASP page or
 * direct statements on a server. Each test fills a DriverRun with a catalogue and RunSettings,
 * calls Orvane through it, then compares what the RecordingView and RecordingConnection captured.
 * The view captures log text, statuses, questions, window heights and progress widths; the
 * connection captures opens, queries and executed statements. Canned answers in the view drive the
 * confirmation questions in order. Script and ASP runs must leave the connection untouched, while
 * direct runs are checked statement by statement.
 */
#include "script/orvane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "script/asp_page.h"
#include "support/recording_connection.h"
#include "support/recording_view.h"

namespace lumbrel {
namespace {

using testing::RecordingConnection;
using testing::RecordingView;

// Backslashes are escaped, so the path is D:\data\shop.mdb; it reappears verbatim in statuses,
// file names and the data-copy source.
const std::string kSource = "D:\\data\\shop.mdb";

// Builds a two-column table whose id column is auto-increment, so scripts render it as IDENTITY
// (1,1) and wrap the data copy in IDENTITY_INSERT. Its primary key on id is rendered as a
// constraint named PK_ plus the table name.
Table table(const std::string& name) {
  Table t;
  t.name = name;
  t.columns = {
      {.name = "id", .ordinal = 1, .data_type = oledb::kInteger, .auto_increment = true},
      {.name = "name", .ordinal = 2, .data_type = oledb::kWChar, .max_length = 20},
  };
  t.indexes = {{.name = "PrimaryKey", .unique = true, .primary_key = true, .columns = {{"id"}}}};
  return t;
}

RunSettings settingsFor(ExecMode mode) {
  RunSettings s;
  s.SourcePath = kSource;
  s.RunExec = mode;
  // Picks the extension that the proposed file name gets: Script gives .Sql, Asp gives .Asp, and
  // anything else (Direct) gives .Txt, as in "D:\data\shop.mdb.Txt".
  s.OutputExt = mode == ExecMode::Script ? ".Sql" : mode == ExecMode::Asp ? ".Asp" : ".Txt";
  s.NewDatabaseName = "shop";
  s.NewLoginName = "shop_login";
  s.NewLoginPassword = "secret";
  s.SaPassword = "sapw";
  return s;
}

// A run over a catalogue with its own view and (direct mode) connection.
struct DriverRun {
  // Empty by default, which is what triggers the "no tables found" confirmation in the tests that
  // leave it alone.
  Catalogue cat;
  RunSettings settings;
  RecordingView view;
  // Passed by address, so Direct runs can reach it; tests that never open it expect its events to
  // stay empty.
  RecordingConnection target;

  RunOutcome go(ExecMode mode) {
    // Every run gets a fresh context referring to this run's members, so the catalogue, settings
    // and view may be changed freely between construction and go().
    RunContext ctx{.catalogue = cat, .settings = settings, .view = view, .target = &target};
    // Taken before the run as well as after, so lastProgress holds the context's state even if
    // Orvane leaves it unchanged.
    lastProgress = ctx.progress;
    const RunOutcome outcome = Orvane(ctx, kSource, mode);
    lastProgress = ctx.progress;
    return outcome;
  }
  // The progress state as it stood after the last go(); the tests read LastTableIndex and
  // ProgressStep from it.
  ProgressState lastProgress;
};

// The script's opening: create and switch to the database, then add the login with its password
// and default database, then add the user with the db_owner role. Every statement ends in a "go"
// line.
const std::string kPrologue =
    "Create Database [shop]\r\n go\r\n"
    "use [shop]\r\n go\r\n\r\n"
    "exec sp_addlogin 'shop_login','secret','shop'\r\n go\r\n"
    "exec sp_adduser 'shop_login','shop_login','db_owner'\r\n go\r\n";

std::string epilogue(const std::string& db, const std::string& login, const std::string& pw) {
  // A "--" comment marker followed by 60 equals signs, framing the closing banner.
  const std::string ruler = "--" + std::string(60, '=');
  return "\r\n" + ruler + "\r\n--由 Lumbrel " + LUMBREL_VERSION +
         " 编写: Access 数据库升迁到 SQL Server 的脚本\r\n" + ruler + "\r\n\r\n\r\n" +
         "--连接字串:CONNstr=\"Provider=SQLOLEDB.1;Persist Security InFso=true;Data "
         "Source='(local)';Initial Catalog='" +
         db + "';User ID='" + login + "';Password='" + pw + "';CONNect Timeout=30\"\r\n\r\n";
}

// The statements of table(name) in a script: the table, then its primary key.
std::string tableStatement(const std::string& bracketed) {
  // Returns only the CREATE TABLE statement for the helper table; the primary key is built
  // separately by primaryKeyStatement.
  return "\r\nCREATE TABLE [dbo]." + bracketed +
         " (\r\n"
         "    [id] integer IDENTITY (1,1) not null,\r\n"
         "   [name] nvarchar(20) null \r\n"
         "  ) ON [Primary]\r\n go";
}

// The primary key of table(name) in a script.
std::string primaryKeyStatement(const std::string& bracketed, const std::string& key) {
  return "\r\n Alter TABLE [dbo]." + bracketed + " WITH NOCHECK ADD CONSTRAINT " + key +
         " Primary Key Clustered ([id] )  ON [Primary] \r\n go";
}

TEST(Orvane, ScriptLayout) {
  DriverRun run;
  run.cat.tables = {table("Customers"), table("pipe|name")};
  run.settings = settingsFor(ExecMode::Script);
  ASSERT_EQ(run.go(ExecMode::Script), RunOutcome::Done);

  // Sections come in a fixed order: prologue, every table, every index, every data copy, then the
  // foreign-key and view sections (empty here, leaving a single "\r\n"), then the epilogue. Each
  // table appears under its own bracketed heading in every section.
  const std::string expected =
      kPrologue +
      // The tables, each under its heading; a "|" in a name keeps the name whole.
      "--[Customers]:\r\n" + tableStatement("[Customers]") + "\r\n\r\n" + "--[pipe|name]:\r\n" +
      tableStatement("[pipe|name]") + "\r\n\r\n" +
      // Their indexes.
      "--[Customers]:\r\n"
      "\r\n Alter TABLE [dbo].[Customers] WITH NOCHECK ADD CONSTRAINT [PK_Customers] Primary Key "
      "Clustered ([id] )  ON [Primary] \r\n go\r\n\r\n"
      "--[pipe|name]:\r\n"
      "\r\n Alter TABLE [dbo].[pipe|name] WITH NOCHECK ADD CONSTRAINT [PK_pipe|name] Primary Key "
      "Clustered ([id] )  ON [Primary] \r\n go\r\n\r\n"
      // The data copy.
      "--[Customers]:\r\n"
      "SET IDENTITY_INSERT [dbo].[Customers] ON\r\n go \r\n\r\n"
      "INSERT INTO [dbo].[Customers] ([id],[name]) \r\n SELECT [id],[name] \r\n"
      " FROM OPENDATASOURCE('Microsoft.Jet.OLEDB.4.0','Data Source=\"D:\\data\\shop.mdb\"')..."
      "[Customers]\r\n go \r\n\r\n"
      "SET IDENTITY_INSERT [dbo].[Customers] Off\r\n go \r\n\r\n\r\n"
      "--[pipe|name]:\r\n"
      "SET IDENTITY_INSERT [dbo].[pipe|name] ON\r\n go \r\n\r\n"
      "INSERT INTO [dbo].[pipe|name] ([id],[name]) \r\n SELECT [id],[name] \r\n"
      " FROM OPENDATASOURCE('Microsoft.Jet.OLEDB.4.0','Data Source=\"D:\\data\\shop.mdb\"')..."
      "[pipe|name]\r\n go \r\n\r\n"
      "SET IDENTITY_INSERT [dbo].[pipe|name] Off\r\n go \r\n\r\n\r\n"
      // No foreign keys, no views.
      "\r\n" +
      epilogue("shop", "shop_login", "secret");
  EXPECT_EQ(run.view.logText, expected);
  EXPECT_EQ(run.view.status, "D:\\data\\shop.mdb的SQL脚本编写完成");
  EXPECT_EQ(run.view.proposedFileName, "D:\\data\\shop.mdb.Sql");
  EXPECT_TRUE(run.view.saveVisible);
  EXPECT_TRUE(run.view.logVisible);
  // The window is expected to pass through three heights, ending at 7815 with the log and save
  // controls shown.
  EXPECT_EQ(run.view.heights, (std::vector<int>{4110, 4665, 7815}));
  EXPECT_TRUE(run.view.questions.empty());
  EXPECT_TRUE(run.target.events.empty()) << "a script touches no server";
}

TEST(Orvane, ScriptWithoutKeysDataOrViews) {
  DriverRun run;
  run.cat.tables = {table("T")};
  run.settings = settingsFor(ExecMode::Script);
  // With keys, data and views all off, only the prologue, the table sections and the epilogue
  // remain.
  run.settings.keys = false;
  run.settings.data = false;
  run.settings.views = false;
  ASSERT_EQ(run.go(ExecMode::Script), RunOutcome::Done);
  EXPECT_EQ(run.view.logText, kPrologue + "--[T]:\r\n" + tableStatement("[T]") + "\r\n\r\n" +
                                  epilogue("shop", "shop_login", "secret"));
}

// A name with a line break cannot stand in the script (a line of it could read "go") or the
// page (it would leave a literal open): the table is left out, and said so in a comment line, the
// status line and the log, its name shown with visible escapes.
TEST(Orvane, TableWithALineBreakInItsNameIsLeftOutAndSaid) {
  const std::string name = "a\r\nDROP TABLE x";
  // The same catalogue is run in both output modes, because a line break would break the script's
  // "go" separators as well as the page's string literal.
  for (const ExecMode mode : {ExecMode::Script, ExecMode::Asp}) {
    DriverRun run;
    run.cat.tables = {table(name), table("T")};
    run.settings = settingsFor(mode);
    run.settings.keys = false;
    run.settings.data = false;
    run.settings.views = false;
    ASSERT_EQ(run.go(mode), RunOutcome::Done);
    // CR and LF are shown as the visible escapes \x0d\x0a inside the message. The script writes it
    // after "--" and the page writes it after "'", each as its own comment line.
    const std::string said =
        "表 [dbo].[a\\x0d\\x0aDROP TABLE "
        "x]的名称含控制字符(如换行符),已略过该表及其数据、索引和外键";
    if (mode == ExecMode::Script) {
      EXPECT_EQ(run.view.logText, kPrologue + "--" + said + "\r\n--[T]:\r\n" +
                                      tableStatement("[T]") + "\r\n\r\n" +
                                      epilogue("shop", "shop_login", "secret"));
    } else {
      EXPECT_NE(run.view.logText.find("'" + said + "\r\n'[T]:\r\n"), std::string::npos)
          << run.view.logText;
    }
    // The message also appears among the statuses in both modes, not only in the output.
    EXPECT_NE(std::find(run.view.statuses.begin(), run.view.statuses.end(), said),
              run.view.statuses.end());
  }
}

TEST(Orvane, UnreadIndexesAreReportedWhereTheIndexesAreWritten) {
  const std::string warning = "表 [T] 的索引 ix 无法读取,已略过";
  DriverRun run;
  run.cat.tables = {table("T")};
  // The second warning carries a line break, to check that a break inside a warning cannot end the
  // comment line.
  run.cat.warnings = {warning, "line\r\nbreak"};
  run.settings = settingsFor(ExecMode::Script);
  run.settings.data = false;
  run.settings.views = false;
  ASSERT_EQ(run.go(ExecMode::Script), RunOutcome::Done);
  // Warnings are written just before the index section, each behind "--"; the CR LF in the second
  // one becomes two spaces.
  EXPECT_EQ(run.view.logText, kPrologue + "--[T]:\r\n" + tableStatement("[T]") + "\r\n\r\n" + "--" +
                                  warning + "\r\n--line  break\r\n" + "--[T]:\r\n" +
                                  primaryKeyStatement("[T]", "[PK_T]") + "\r\n\r\n" +
                                  epilogue("shop", "shop_login", "secret"));
  EXPECT_NE(std::find(run.view.statuses.begin(), run.view.statuses.end(), warning),
            run.view.statuses.end());

  // Keeps the same catalogue and warnings but turns keys off; without an index section the
  // warnings are not written at all.
  DriverRun noKeys;
  noKeys.cat = run.cat;
  noKeys.settings = run.settings;
  noKeys.settings.keys = false;
  ASSERT_EQ(noKeys.go(ExecMode::Script), RunOutcome::Done);
  EXPECT_EQ(noKeys.view.logText, kPrologue + "--[T]:\r\n" + tableStatement("[T]") + "\r\n\r\n" +
                                     epilogue("shop", "shop_login", "secret"))
      << "no indexes, nothing left out";
}

TEST(Orvane, ScriptEscapesNamesAndQuotedTexts) {
  DriverRun run;
  run.cat.tables = {table("a]b")};
  run.settings = settingsFor(ExecMode::Script);
  run.settings.NewDatabaseName = "we'ird]db";
  run.settings.NewLoginName = "l'g";
  run.settings.NewLoginPassword = "p'w";
  run.settings.keys = false;
  run.settings.data = false;
  run.settings.views = false;
  ASSERT_EQ(run.go(ExecMode::Script), RunOutcome::Done);
  // Names in brackets double each "]" (we'ird]db becomes [we'ird]]db]). Texts in single quotes
  // double each "'" (l'g becomes 'l''g'), and their "]" stays single.
  EXPECT_EQ(run.view.logText,
            "Create Database [we'ird]]db]\r\n go\r\n"
            "use [we'ird]]db]\r\n go\r\n\r\n"
            "exec sp_addlogin 'l''g','p''w','we''ird]db'\r\n go\r\n"
            "exec sp_adduser 'l''g','l''g','db_owner'\r\n go\r\n"
            "--[a]]b]:\r\n" +
                tableStatement("[a]]b]") + "\r\n\r\n" + epilogue("we'ird]db", "l'g", "p'w"));
}

TEST(Orvane, AspPageEscapesOnlyTheGeneratedStatements) {
  DriverRun run;
  run.cat.tables = {table("x<y>")};
  run.settings = settingsFor(ExecMode::Asp);
  ASSERT_EQ(run.go(ExecMode::Asp), RunOutcome::Done);

  // Every "<" and ">" of the generated statements (here the table's name, x<y>) becomes a chr()
  // concatenation; the page's own markup around them stays.
  const std::string xy = "x\" & chr(60) & \"y\" & chr(62) & \"";
  const std::string body =
      "'[" + xy + "]:\r\n" + "\r\nCONN.execute(\"CREATE TABLE [dbo].[" + xy +
      "] (\" & _\r\n"
      "    \"[id] integer IDENTITY (1,1) not null,\" & _\r\n"
      "   \"[name] nvarchar(20) null \" & _\r\n"
      "  \") ON [Primary]\")\r\n\r\n"
      "'[" +
      xy + "]:\r\n" + "\r\nCONN.execute(\" Alter TABLE [dbo].[" + xy +
      "] WITH NOCHECK ADD CONSTRAINT [PK_" + xy +
      "] Primary Key Clustered ([id] )  ON [Primary] \")\r\n\r\n"
      "if not (DTS=0) then\r\n"  // the data only when the form asks for it
      "'[" +
      xy + "]:\r\n" + "CONN.execute(\"SET IDENTITY_INSERT [dbo].[" + xy +
      "] ON\")\r\n\r\n"
      "CONN.execute(\"INSERT INTO [dbo].[" +
      xy +
      "] ([id],[name]) \" & _\r\n"
      " \"SELECT [id],[name] \" & _\r\n"
      " \"FROM OPENDATASOURCE('Microsoft.Jet.OLEDB.4.0','Data Source=\"\"D:\\data\\shop.mdb\"\"')"
      "...[" +
      xy +
      "]\")\r\n\r\n"
      "CONN.execute(\"SET IDENTITY_INSERT [dbo].[" +
      xy +
      "] Off\")\r\n\r\n\r\n"
      "end if\r\n"
      "\r\n";
  // The page is assembled from the head, the connection object and the generated body; "End SUB",
  // the exec block and the closing "%>" follow.
  EXPECT_EQ(run.view.logText, AspHeadStr(ExecMode::Asp) +
                                  AspCONNobjstr(run.settings, ExecMode::Asp) + body +
                                  "End SUB\r\n\r\n" + Add_aspExec(run.settings) + "\r\n%>");
  EXPECT_EQ(run.view.status, "D:\\data\\shop.mdb的Asp升迁代码编写完成");
  EXPECT_EQ(run.view.proposedFileName, "D:\\data\\shop.mdb.Asp");
}

TEST(Orvane, AngleBracketsBecomeChrConcatenations) {
  const std::string gt = "\" & chr(62) & \"";
  const std::string lt = "\" & chr(60) & \"";
  // 15 characters: a quote, " & ", chr(62), " & " and a quote. So each ">" or "<" grows the text
  // by 14 characters.
  EXPECT_EQ(gt.size(), 15u);
  EXPECT_EQ(escapeAngleBrackets("a<b>c"), "a" + lt + "b" + gt + "c");
  // Only "<" and ">" are replaced; "%", double quotes and "&" pass through unchanged, and empty
  // input stays empty.
  EXPECT_EQ(escapeAngleBrackets("<>%\"&"), lt + gt + "%\"&");
  EXPECT_EQ(escapeAngleBrackets(""), "");
}

struct EmptyCase {
  ExecMode mode;
  std::string question;
};

TEST(Orvane, EmptySourceAsksAndCancelStopsEverything) {
  const EmptyCase cases[] = {
      {ExecMode::Script, "没有找到表,要生成建空数据库的Sql脚本吗?"},
      {ExecMode::Asp, "没有找到表,要生成建空数据库的Asp脚本吗?"},
      {ExecMode::Direct, "没有找到表,要创建一个空数据库吗?"},
  };
  for (const auto& c : cases) {
    DriverRun run;
    run.settings = settingsFor(c.mode);
    // A single Cancel answer is queued for the one confirmation that an empty catalogue asks.
    run.view.answers = {Answer::Cancel};
    EXPECT_EQ(run.go(c.mode), RunOutcome::Cancelled);
    ASSERT_EQ(run.view.questions.size(), 1u);
    EXPECT_EQ(run.view.questions[0].kind, "confirm");
    EXPECT_EQ(run.view.questions[0].text, c.question);
    EXPECT_EQ(run.view.questions[0].title, "Tessaly2.0 Orvane提示");
    // Cancelling leaves the window at its first height (4110), with no status, log or save
    // control, and no server contact even in Direct mode.
    EXPECT_EQ(run.view.height, 4110);
    EXPECT_EQ(run.view.status, "");
    EXPECT_FALSE(run.view.logVisible);
    EXPECT_FALSE(run.view.saveVisible);
    EXPECT_EQ(run.view.logText, "");
    EXPECT_TRUE(run.target.events.empty());
  }
}

TEST(Orvane, EmptySourceConfirmedWritesAnEmptyDatabase) {
  DriverRun run;
  run.settings = settingsFor(ExecMode::Script);
  run.view.answers = {Answer::Ok};
  ASSERT_EQ(run.go(ExecMode::Script), RunOutcome::Done);
  // Confirming still writes the prologue and epilogue, with just the trailing "\r\n" of the empty
  // sections between them.
  EXPECT_EQ(run.view.logText, kPrologue + "\r\n" + epilogue("shop", "shop_login", "secret"));
}

TEST(Orvane, ProgressArithmetic) {
  struct Case {
    long tables;
    bool keys;
    long units, step;
  };
  // Units are the number of tables, doubled when keys are written. Every step fits 6375 divided by
  // the units, rounded down: 6375/40 = 159 and 6375/2 = 3187. Past 6375 units the step is 0, and 0
  // units give 0 rather than a division by zero.
  const Case cases[] = {
      {20, true, 40, 159},    {20, false, 20, 318},    {1, true, 2, 3187}, {1, false, 1, 6375},
      {7000, false, 7000, 0}, {40000, true, 80000, 0}, {0, true, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progressUnits(c.tables, c.keys), c.units) << c.tables;
    EXPECT_EQ(progressStepFor(c.units), c.step) << c.tables;
  }
}

TEST(Orvane, ProgressGrowsAfterEveryTableButTheLast) {
  DriverRun run;
  for (int i = 0; i < 20; ++i) {
    run.cat.tables.push_back(table("T" + std::to_string(100 + i)));
  }
  run.settings = settingsFor(ExecMode::Script);
  run.settings.data = false;
  run.settings.views = false;
  ASSERT_EQ(run.go(ExecMode::Script), RunOutcome::Done);
  // Two loops of 19 steps of 159 each, then the full bar.
  std::vector<int> widths = {0, 0};
  for (int i = 1; i <= 19; ++i) {
    widths.push_back(159 * i);
  }
  for (int i = 1; i <= 19; ++i) {
    widths.push_back(159 * (19 + i));
  }
  widths.push_back(6375);
  EXPECT_EQ(run.view.progressWidths, widths);
  // The last table is at index 19 of 20. The stored step of 318 is what progressStepFor gives for
  // 20 units, not the 159 used while drawing.
  EXPECT_EQ(run.lastProgress.LastTableIndex, 19);
  EXPECT_EQ(run.lastProgress.ProgressStep, 318);
}

TEST(Orvane, OneTableJumpsToTheFullBar) {
  DriverRun run;
  run.cat.tables = {table("T")};
  run.settings = settingsFor(ExecMode::Script);
  run.settings.data = false;
  run.settings.views = false;
  ASSERT_EQ(run.go(ExecMode::Script), RunOutcome::Done);
  // With one table and keys on there are 2 units and a step of 3187, yet no intermediate width is
  // drawn; the bar goes from 0 straight to 6375.
  EXPECT_EQ(run.view.progressWidths, (std::vector<int>{0, 0, 6375}));
  EXPECT_EQ(run.lastProgress.LastTableIndex, 0);
  EXPECT_EQ(run.lastProgress.ProgressStep, 6375);
}

// Direct mode over an empty source (confirmed), so that only the driver's own steps run.
DriverRun directRun() {
  DriverRun run;
  run.settings = settingsFor(ExecMode::Direct);
  run.settings.data = false;
  run.settings.views = false;
  // The Ok confirms the empty-catalogue question; tests that expect a second question append
  // further answers.
  run.view.answers = {Answer::Ok};
  return run;
}

const std::string kDatabaseQuery =
    "select [name] from [master].[dbo].[sysdatabases] where [name]='shop'";
const std::string kLoginQuery =
    "select * from master.dbo.syslogins where loginname = N'shop_login'";

TEST(OrvaneDirect, CreatesTheDatabaseLoginAndUser) {
  DriverRun run = directRun();
  ASSERT_EQ(run.go(ExecMode::Direct), RunOutcome::Done);
  // The expected sequence: connect to Master as sa, check for the database, create it and close.
  // Then reconnect to the new database, check for the login, add the login and user, and close.
  EXPECT_EQ(run.target.events, (std::vector<std::string>{
                                   "open Master as sa",
                                   "query " + kDatabaseQuery,
                                   "exec Create Database [shop]",
                                   "close",
                                   "open shop as sa",
                                   "query " + kLoginQuery,
                                   "exec exec sp_addlogin 'shop_login','secret','shop'",
                                   "exec exec sp_adduser 'shop_login','shop_login','db_owner'",
                                   "close",
                               }));
  EXPECT_EQ(run.target.lastPassword, "sapw");
  EXPECT_EQ(run.view.logText,
            "连接SQL数据库Master\r\n"
            "创建数据库 [shop] 完成\r\n"
            "连接SQL数据库shop\r\n\r\n"
            "创建数据库登陆 shop_login 完成\r\n"
            "添加数据库用户 shop_login 完成\r\n"
            "D:\\data\\shop.mdb导入SQL服务器完成\r\n");
  // Each step sets a status before it runs, starting from an empty one. The later loop checks that
  // neither the login password nor the sa password reaches any status or the log.
  EXPECT_EQ(run.view.statuses,
            (std::vector<std::string>{"", "连接SQL数据库Master\r\n", "创建数据库 [shop] ",
                                      "连接SQL数据库shop\r\n", "创建数据库登陆 shop_login",
                                      "添加数据库用户 shop_login",
                                      "D:\\data\\shop.mdb导入SQL服务器完成"}));
  // Fixed increments of 1000 for the four setup steps, then the full bar.
  EXPECT_EQ(run.view.progressWidths, (std::vector<int>{0, 1000, 2000, 3000, 4000, 6375}));
  EXPECT_EQ(run.view.proposedFileName, "D:\\data\\shop.mdb.Txt");
  EXPECT_TRUE(run.view.saveVisible);
  EXPECT_TRUE(run.view.logVisible);
  EXPECT_EQ(run.view.height, 7815);
  for (const auto& text : run.view.statuses) {
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find("sapw"), std::string::npos);
  }
  EXPECT_EQ(run.view.logText.find("secret"), std::string::npos);
  EXPECT_EQ(run.view.logText.find("sapw"), std::string::npos);
}

TEST(OrvaneDirect, UnreadIndexesAreLogged) {
  DriverRun run = directRun();
  run.cat.tables = {table("T")};
  run.cat.warnings = {"表 [T] 的索引 ix 无法读取,已略过"};
  ASSERT_EQ(run.go(ExecMode::Direct), RunOutcome::Done);
  // In Direct mode warnings go to the log as plain lines ending in CR LF, without a comment
  // prefix.
  EXPECT_NE(run.view.logText.find("表 [T] 的索引 ix 无法读取,已略过\r\n"), std::string::npos);
}

TEST(OrvaneDirect, ExistingDatabaseReplacedOnOk) {
  DriverRun run = directRun();
  // The database query is listed among the rows the recording connection answers, which the test
  // expects to count as an existing database.
  run.target.rows = {kDatabaseQuery};
  // The first Ok answers the empty-catalogue question and the second answers the replace question,
  // after which the old database is dropped before it is created again.
  run.view.answers = {Answer::Ok, Answer::Ok};
  ASSERT_EQ(run.go(ExecMode::Direct), RunOutcome::Done);
  ASSERT_EQ(run.view.questions.size(), 2u);
  EXPECT_EQ(run.view.questions[1].text, "shop已经存在,要替换掉吗?");
  EXPECT_EQ(run.view.questions[1].title, "Tessaly2.0 Orvane提示");
  EXPECT_EQ(run.target.statements[1], "drop Database [shop]");
  EXPECT_EQ(run.target.statements[2], "Create Database [shop]");
}

TEST(OrvaneDirect, ExistingDatabaseKeptOnCancel) {
  DriverRun run = directRun();
  run.target.rows = {kDatabaseQuery};
  run.view.answers = {Answer::Ok, Answer::Cancel};
  ASSERT_EQ(run.go(ExecMode::Direct), RunOutcome::Cancelled);
  // Cancelling the replacement closes the Master connection and stops there, with the window at
  // 4665 and no log or save control.
  EXPECT_EQ(run.target.events,
            (std::vector<std::string>{"open Master as sa", "query " + kDatabaseQuery, "close"}));
  EXPECT_EQ(run.view.height, 4665);
  EXPECT_EQ(run.view.status, "连接SQL数据库Master\r\n");
  EXPECT_FALSE(run.view.logVisible);
  EXPECT_FALSE(run.view.saveVisible);
}

TEST(OrvaneDirect, ExistingLoginIsReused) {
  DriverRun run = directRun();
  run.target.rows = {kLoginQuery};
  ASSERT_EQ(run.go(ExecMode::Direct), RunOutcome::Done);
  for (const auto& sql : run.target.statements) {
    EXPECT_EQ(sql.find("sp_addlogin"), std::string::npos) << sql;
  }
  // When the login exists, no sp_addlogin is sent and the log says the existing login and password
  // are reused. The user is still added.
  EXPECT_NE(run.view.logText.find("创建数据库登陆 shop_login已经存在,使用已存在的登陆和密码\r\n"
                                  "添加数据库用户 shop_login 完成\r\n"),
            std::string::npos)
      << run.view.logText;
}

TEST(OrvaneDirect, NamesAreEscapedInEveryStatement) {
  DriverRun run = directRun();
  run.settings.NewDatabaseName = "we'ird]db";
  run.settings.NewLoginName = "l'g";
  run.settings.NewLoginPassword = "p'w";
  ASSERT_EQ(run.go(ExecMode::Direct), RunOutcome::Done);
  // Direct statements follow the script's escaping rules, including the doubled quote in the
  // existence queries.
  EXPECT_EQ(run.target.statements,
            (std::vector<std::string>{
                "select [name] from [master].[dbo].[sysdatabases] where [name]='we''ird]db'",
                "Create Database [we'ird]]db]",
                "select * from master.dbo.syslogins where loginname = N'l''g'",
                "exec sp_addlogin 'l''g','p''w','we''ird]db'",
                "exec sp_adduser 'l''g','l''g','db_owner'"}));
}

TEST(OrvaneDirect, RejectedStatementEndsTheRunThroughTheErrorHandler) {
  DriverRun run = directRun();
  // Any statement containing "Create Database" fails with this description. The run must end as
  // Failed: one beep, height 4410, the progress bar hidden, and the description as status and as
  // one exclamation message.
  run.target.failOn("Create Database", {.description = "CREATE DATABASE permission denied"});
  ASSERT_EQ(run.go(ExecMode::Direct), RunOutcome::Failed);
  EXPECT_EQ(run.view.beeps, 1);
  EXPECT_EQ(run.view.height, 4410);
  EXPECT_FALSE(run.view.progressVisible);
  EXPECT_EQ(run.view.status, "CREATE DATABASE permission denied");
  ASSERT_EQ(run.view.messages.size(), 1u);
  EXPECT_EQ(run.view.messages[0], "CREATE DATABASE permission denied");
  EXPECT_EQ(run.view.messageIcons[0], MessageIcon::Exclamation);
  EXPECT_FALSE(run.view.saveVisible);
  EXPECT_FALSE(run.view.logVisible);
  // The connection is closed even though the run failed.
  EXPECT_EQ(run.target.events.back(), "close");
}

TEST(OrvaneDirect, FailureInsideAGeneratorKeepsWhatRanBefore) {
  DriverRun run;
  run.cat.tables = {table("Alpha"), table("Zed")};
  run.settings = settingsFor(ExecMode::Direct);
  run.settings.keys = false;
  run.settings.data = false;
  run.settings.views = false;
  // Only statements naming [Zed] fail, so the statements for Alpha are sent first and stay
  // recorded.
  run.target.failOn("[Zed]", {.description = "There is already an object named 'Zed'"});
  ASSERT_EQ(run.go(ExecMode::Direct), RunOutcome::Failed);
  bool alpha = false;
  for (const auto& sql : run.target.statements) {
    alpha = alpha || sql.find("[Alpha]") != std::string::npos;
  }
  EXPECT_TRUE(alpha) << "the first table was created before the failure";
  EXPECT_EQ(run.view.messages,
            (std::vector<std::string>{"There is already an object named 'Zed'"}));
  EXPECT_FALSE(run.view.saveVisible);
  EXPECT_EQ(run.target.events.back(), "close");
}

TEST(OrvaneDirect, ConnectionFailureIsReported) {
  DriverRun run = directRun();
  // The open itself fails, and its failure text becomes the single message.
  run.target.failOpen = true;
  run.target.openFailure = "无法连接到服务器";
  ASSERT_EQ(run.go(ExecMode::Direct), RunOutcome::Failed);
  EXPECT_EQ(run.view.messages, (std::vector<std::string>{"无法连接到服务器"}));
  EXPECT_EQ(run.view.height, 4410);
}

TEST(OrvaneDirect, NoConnectionIsAFailureNotACrash) {
  DriverRun run = directRun();
  // The context is built without a target; Direct mode must then report one failure message
  // instead of using the connection.
  RunContext ctx{.catalogue = run.cat, .settings = run.settings, .view = run.view};
  EXPECT_EQ(Orvane(ctx, kSource, ExecMode::Direct), RunOutcome::Failed);
  EXPECT_EQ(run.view.messages.size(), 1u);
}

}  // namespace
}  // namespace lumbrel
