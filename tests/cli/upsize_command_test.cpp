#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/cli_run.h"
#include "support/edge_values.h"
#include "support/idle_listener.h"
#include "support/scratch_folder.h"
#include "support/tds_peer.h"

// lumbrel-cli upsize end to end: the real ODBC driver talking to the scripted server of
// tests/tds-peer/ over loopback.
namespace lumbrel {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::fixture;
using testing::TdsBatch;
using testing::TdsPeer;
using testing::TdsPeerOptions;

constexpr auto kRunDeadline = std::chrono::seconds(60);
const std::string kLoginPassword = "Login-Secret-9";
const std::string kCrLf = "\r\n";

struct CliRun {
  int code = -1;
  std::string out;
  std::string err;
};

CliRun runCli(std::vector<std::string> args, std::vector<std::string> env) {
  args.insert(args.begin(), LUMBREL_CLI_PATH);
  ChildProcess child(args, env);
  auto r = child.wait(kRunDeadline);
  EXPECT_FALSE(r.timedOut) << "lumbrel-cli did not finish in time";
  return {r.exitCode, r.out, r.err};
}

std::vector<std::string> passwords(const std::string& sa = TdsPeer::kPassword) {
  return {"LUMBREL_SA_PASSWORD=" + sa, "LUMBREL_LOGIN_PASSWORD=" + kLoginPassword};
}

// A run against the peer, which must have seen nothing that breaks the protocol.
// The tests below that follow the script's statements (and the server's own data copy, from
// OPENDATASOURCE) ask for that copy; upsizeRows runs the default, which copies the rows itself.
CliRun upsizeRows(const TdsPeer& peer, const std::string& file, std::vector<std::string> extra = {},
                  std::vector<std::string> env = passwords()) {
  std::vector<std::string> args = {"upsize", file, "--server", peer.address()};
  args.insert(args.end(), extra.begin(), extra.end());
  CliRun run = runCli(args, env);
  EXPECT_EQ(peer.protocolErrors(), std::vector<std::string>{});
  return run;
}

CliRun upsize(const TdsPeer& peer, const std::string& file, std::vector<std::string> extra = {},
              std::vector<std::string> env = passwords()) {
  std::vector<std::string> args = {"upsize",       file,          "--server",
                                   peer.address(), "--data-copy", "server"};
  args.insert(args.end(), extra.begin(), extra.end());
  CliRun run = runCli(args, env);
  EXPECT_EQ(peer.protocolErrors(), std::vector<std::string>{});
  return run;
}

// The database each login of the peer asked for, in order.
std::vector<std::string> loginDatabases(const TdsPeer& peer) {
  std::vector<std::string> found;
  for (const auto& r : peer.records()) {
    if (r.contains("login")) {
      found.push_back(r["database"].get<std::string>());
    }
  }
  return found;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int countOf(const std::vector<std::string>& items, const std::string& part) {
  int n = 0;
  for (const auto& item : items) {
    n += contains(item, part) ? 1 : 0;
  }
  return n;
}

// The statement in a batch of script lines: from its first line that is neither empty nor a
// comment, up to (not including) the next such line when `toBlank`.
std::string statementIn(const std::vector<std::string>& lines, bool toBlank) {
  std::string statement;
  for (const auto& l : lines) {
    const bool filler = l.empty() || l.rfind("--", 0) == 0;
    if (filler && (statement.empty() || toBlank)) {
      if (!statement.empty()) {
        break;
      }
      continue;
    }
    statement += (statement.empty() ? "" : kCrLf) + l;
  }
  return statement;
}

// The statements of a SQL script: the text between its " go" lines, without the comment and
// empty lines that head them; the last one ends where the closing comment block begins.
std::vector<std::string> scriptStatements(const std::string& script) {
  std::vector<std::string> statements;
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < script.size()) {
    auto end = script.find(kCrLf, at);
    if (end == std::string::npos) {
      end = script.size();
    }
    const std::string line = script.substr(at, end - at);
    at = end + kCrLf.size();
    if (line == " go" || line == " go ") {
      const std::string statement = statementIn(lines, false);
      if (!statement.empty()) {  // an empty batch is no statement
        statements.push_back(statement);
      }
      lines.clear();
    } else {
      lines.push_back(line);
    }
  }
  const std::string last = statementIn(lines, true);
  if (!last.empty()) {
    statements.push_back(last);
  }
  return statements;
}

bool startsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

// Every fixture upsized into the server: the server receives the statements of the SQL script
// of the same file, in the same order.
class UpsizeFixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(UpsizeFixtureTest, ServerReceivesTheStatementsOfTheScript) {
  const std::string file = fixture(GetParam());
  TdsPeer peer;
  const CliRun run = upsize(peer, file, {"--yes"});
  ASSERT_EQ(run.code, 0) << run.err;
  const CliRun script = runCli({"script", file, "--yes"}, passwords());
  ASSERT_EQ(script.code, 0) << script.err;

  const std::vector<std::string> expected = scriptStatements(script.out);
  // Both logins ask for master. Only the database's own statements run there; the second
  // connection moves to the new database, which has the name of the file, as the script does
  // with its "use", and everything after that runs in it.
  const std::string database = fs::path(file).stem().string();
  EXPECT_EQ(loginDatabases(peer), (std::vector<std::string>{"master", "master"}));
  const std::vector<TdsBatch> ran = peer.batchesWithDatabases();
  for (std::size_t i = 0; i < ran.size(); ++i) {
    const std::vector<std::string> where = i < 2    ? std::vector<std::string>{"master"}
                                           : i == 2 ? std::vector<std::string>{"master", database}
                                                    : std::vector<std::string>{database};
    EXPECT_EQ(ran[i].databases, where) << ran[i].sql;
  }

  // Direct mode also asks whether the database and the login exist.
  auto batches = peer.batches();
  ASSERT_GE(batches.size(), 4u);
  EXPECT_TRUE(startsWith(batches[0],
                         "select [name] from [master].[dbo].[sysdatabases] where "
                         "[name]='"))
      << batches[0];
  EXPECT_TRUE(startsWith(batches[3], "select * from master.dbo.syslogins where loginname = N'"))
      << batches[3];
  batches.erase(batches.begin() + 3);
  batches.erase(batches.begin());
  for (std::size_t i = 0; i < std::min(batches.size(), expected.size()); ++i) {
    ASSERT_EQ(batches[i], expected[i]) << "statement " << i;
  }
  EXPECT_EQ(batches.size(), expected.size());
  EXPECT_TRUE(run.out.ends_with("\r\n" + file + "导入SQL服务器完成\r\n")) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, UpsizeFixtureTest,
    ::testing::Values("real/nwind.mdb", "real/queryTestV2000.mdb", "real/indexTestV2000.mdb",
                      "real/indexTestV1997.mdb", "real/compIndexTestV2000.mdb",
                      "real/bigIndexTestV2000.mdb", "real/testIndexPropertiesV2000.mdb",
                      "real/testV2000.mdb", "real/testV1997.mdb", "real/fixedNumericTestV2000.mdb",
                      "real/fixedTextTestV2000.mdb", "real/delColTestV2000.mdb",
                      "real/DateTestDatabase.mdb", "real/emptyV2000.mdb", "synthetic/edge.mdb",
                      "synthetic/edge2003.mdb", "synthetic/empty2000.mdb", "synthetic/rows300k.mdb",
                      "synthetic/schema1000.mdb"));

// Golden runs: every statement a direct run sends for a small file, written out here, each with
// the database it must run in: the new database is created from master; the second connection
// logs in to master too and moves to the new database with "use"; its login, user, tables,
// indexes, data, foreign keys and views are made there.
struct GoldenStatement {
  std::string database;
  std::string sql;
  std::string movedFrom = {};  // a "use": the database the batch began in
};

struct GoldenRun {
  std::string file;
  std::vector<GoldenStatement> statements;
};

// The data copy of a table from the Access file.
std::string copySource(const std::string& file, const std::string& table) {
  return " FROM OPENDATASOURCE('Microsoft.Jet.OLEDB.4.0','Data Source=\"" + file + "\"')...[" +
         table + "]";
}

// indexTestV1997.mdb: three tables with primary keys and indexes, two foreign keys.
GoldenRun indexTestV1997() {
  const std::string file = fixture("real/indexTestV1997.mdb");
  const std::string db = "indexTestV1997";
  return {
      file,
      {
          {"master",
           "select [name] from [master].[dbo].[sysdatabases] where [name]='indexTestV1997'"},
          {"master", "Create Database [indexTestV1997]"},
          {db, "use [indexTestV1997]", "master"},
          {db, "select * from master.dbo.syslogins where loginname = N'indexTestV1997_login'"},
          {db, "exec sp_addlogin 'indexTestV1997_login','" + kLoginPassword + "','indexTestV1997'"},
          {db, "exec sp_adduser 'indexTestV1997_login','indexTestV1997_login','db_owner'"},
          {db,
           "CREATE TABLE [dbo].[Table1] (\r\n"
           "   [id] integer Default (0) not null ,\r\n"
           "   [otherfk1] integer Default (0) null ,\r\n"
           "   [otherfk2] integer Default (0) null ,\r\n"
           "   [data] nvarchar(50) null ,\r\n"
           "   [otherfk3] integer Default (0) null \r\n"
           "  ) ON [Primary]"},
          {db,
           "CREATE TABLE [dbo].[Table2] (\r\n"
           "   [id] integer Default (0) not null ,\r\n"
           "   [data] nvarchar(50) null \r\n"
           "  ) ON [Primary]"},
          {db,
           "CREATE TABLE [dbo].[Table3] (\r\n"
           "   [id] integer Default (0) not null ,\r\n"
           "   [data] nvarchar(50) null \r\n"
           "  ) ON [Primary]"},
          {db, "CREATE INDEX [id] on [dbo].[Table1]([id] ) ON [Primary]"},
          {db,
           " Alter TABLE [dbo].[Table1] WITH NOCHECK ADD CONSTRAINT [PK_Table1] Primary Key "
           "Clustered ([id] )  ON [Primary] "},
          {db, "CREATE INDEX [id] on [dbo].[Table2]([id] ) ON [Primary]"},
          {db,
           " Alter TABLE [dbo].[Table2] WITH NOCHECK ADD CONSTRAINT [PK_Table2] Primary Key "
           "Clustered ([id] )  ON [Primary] "},
          {db, "CREATE INDEX [id] on [dbo].[Table3]([id] ) ON [Primary]"},
          {db,
           " Alter TABLE [dbo].[Table3] WITH NOCHECK ADD CONSTRAINT [PK_Table3] Primary Key "
           "Clustered ([id] )  ON [Primary] "},
          {db,
           "INSERT INTO [dbo].[Table1] ([id],[otherfk1],[otherfk2],[data],[otherfk3]) \r\n"
           " SELECT [id],[otherfk1],[otherfk2],[data],[otherfk3] \r\n" +
               copySource(file, "Table1")},
          {db, "INSERT INTO [dbo].[Table2] ([id],[data]) \r\n SELECT [id],[data] \r\n" +
                   copySource(file, "Table2")},
          {db, "INSERT INTO [dbo].[Table3] ([id],[data]) \r\n SELECT [id],[data] \r\n" +
                   copySource(file, "Table3")},
          {db,
           "ALTER TABLE [Table1] Add CONSTRAINT [Table2Table1] FOREIGN KEY ([otherfk1]) "
           "REFERENCES [Table2] ([id]) ON DELETE CASCADE "},
          {db,
           "ALTER TABLE [Table1] Add CONSTRAINT [Table3Table1] FOREIGN KEY ([otherfk2]) "
           "REFERENCES [Table3] ([id]) ON UPDATE CASCADE "},
      }};
}

// queryTestV2000.mdb: three tables without keys and a view over them.
GoldenRun queryTestV2000() {
  const std::string file = fixture("real/queryTestV2000.mdb");
  const std::string db = "queryTestV2000";
  std::vector<GoldenStatement> statements = {
      {"master", "select [name] from [master].[dbo].[sysdatabases] where [name]='queryTestV2000'"},
      {"master", "Create Database [queryTestV2000]"},
      {db, "use [queryTestV2000]", "master"},
      {db, "select * from master.dbo.syslogins where loginname = N'queryTestV2000_login'"},
      {db, "exec sp_addlogin 'queryTestV2000_login','" + kLoginPassword + "','queryTestV2000'"},
      {db, "exec sp_adduser 'queryTestV2000_login','queryTestV2000_login','db_owner'"},
  };
  for (const std::string table : {"Table1", "Table2", "Table3"}) {
    statements.push_back({db, "CREATE TABLE [dbo].[" + table +
                                  "] (\r\n"
                                  "   [col1] nvarchar(50) null ,\r\n"
                                  "   [col2] nvarchar(50) null ,\r\n"
                                  "   [col3] nvarchar(50) null \r\n"
                                  "  ) ON [Primary]"});
  }
  for (const std::string table : {"Table1", "Table2", "Table3"}) {
    statements.push_back({db, "INSERT INTO [dbo].[" + table +
                                  "] ([col1],[col2],[col3]) \r\n"
                                  " SELECT [col1],[col2],[col3] \r\n" +
                                  copySource(file, table)});
  }
  statements.push_back(
      {db,
       "Create view [dbo].[SelectQuery] As select distinct table1.*, table2.col1, table2.col2, "
       "table3.col3 from (table1 left join table3 on table1.col1 = table3.col1) inner join table2 "
       "on (table3.col1 = table2.col2) and (table3.col1 = table2.col1) where "
       "(((table2.col2)=\"foo\" or (table2.col2) in (\"buzz\",\"bazz\"))) order by table2.col1 "});
  return {file, statements};
}

TEST(UpsizeGoldenTest, EveryStatementRunsAsWrittenInItsDatabase) {
  for (const GoldenRun& golden : {indexTestV1997(), queryTestV2000()}) {
    SCOPED_TRACE(golden.file);
    TdsPeer peer;
    // The views as written: the translated objects have tests of their own.
    const CliRun run = upsize(peer, golden.file, {"--yes", "--queries", "as-written"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(loginDatabases(peer), (std::vector<std::string>{"master", "master"}));

    const std::vector<TdsBatch> ran = peer.batchesWithDatabases();
    for (std::size_t i = 0; i < std::min(ran.size(), golden.statements.size()); ++i) {
      SCOPED_TRACE("statement " + std::to_string(i));
      const GoldenStatement& expected = golden.statements[i];
      EXPECT_EQ(ran[i].sql, expected.sql);
      std::vector<std::string> where = {expected.database};
      if (!expected.movedFrom.empty()) {
        where.insert(where.begin(), expected.movedFrom);
      }
      EXPECT_EQ(ran[i].databases, where);
    }
    EXPECT_EQ(ran.size(), golden.statements.size());
  }
}

TEST(UpsizeTest, NwindLogsEachStepAndNoPassword) {
  const std::string nwind = fixture("real/nwind.mdb");
  TdsPeer peer;
  const CliRun run = upsize(peer, nwind);
  ASSERT_EQ(run.code, 0) << run.err;
  const auto batches = peer.batches();
  ASSERT_GE(batches.size(), 3u);
  EXPECT_EQ(batches[0], "select [name] from [master].[dbo].[sysdatabases] where [name]='nwind'");
  EXPECT_EQ(batches[2], "use [nwind]");
  EXPECT_EQ(batches[3], "select * from master.dbo.syslogins where loginname = N'nwind_login'");

  const auto records = peer.records();
  ASSERT_GE(records.size(), 4u);
  EXPECT_EQ(records[0]["database"], "master");
  EXPECT_EQ(records[3]["login"], "sa");
  EXPECT_EQ(records[3]["database"], "master");

  EXPECT_EQ(
      run.out.rfind("连接SQL数据库Master\r\n创建数据库 [nwind] 完成\r\n连接SQL数据库nwind\r\n\r\n"
                    "创建数据库登陆 nwind_login 完成\r\n添加数据库用户 nwind_login 完成\r\n",
                    0),
      0u)
      << run.out;
  EXPECT_TRUE(contains(run.out, "导入表[Umsätze]的数据完成!\r\n"));
  EXPECT_TRUE(contains(run.err, "连接SQL数据库nwind"));
  for (const auto& secret : {std::string(TdsPeer::kPassword), kLoginPassword}) {
    EXPECT_FALSE(contains(run.out + run.err, secret)) << secret;
  }
}

TEST(UpsizeTest, OutputOptionSavesTheLog) {
  const fs::path dir = fs::temp_directory_path() / ("lumbrel-log-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path saved = dir / "nwind.txt";
  TdsPeer peer;
  const CliRun run =
      upsize(peer, fixture("real/nwind.mdb"), {"-o", saved.string(), "--encoding", "utf-8"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(testing::readFile(saved), "\xEF\xBB\xBF" + run.out);
  EXPECT_TRUE(contains(run.err, "导入日志成功保存为" + saved.string())) << run.err;
  fs::remove_all(dir);
}

// The server's own data copy opens the file through Jet, which cannot read an .accdb: refused
// before anything reaches the server.
TEST(UpsizeTest, AccdbWithTheServersCopyTouchesNoServer) {
  TdsPeer peer;
  const std::string file = fixture("real/ASampleDatabase.accdb");
  const CliRun run = upsize(peer, file);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err,
            "lumbrel-cli: 数据库打开失败,错误为:文件 \"" + file +
                "\" 是 Access 2007 及以后版本的 .accdb 数据库,而由 SQL Server 打开文件导入数据"
                "(OPENDATASOURCE)所用的 Jet 提供程序只能读取 Access 97 至 2003 的 .mdb 文件;"
                "请改由本工具读取数据行(直接导入 SQL 服务器,或命令行的 --data-copy inline),或在 "
                "Access 中把它另存为 Access 2002-2003 格式(.mdb)后再试。\n");
  EXPECT_TRUE(peer.records().empty());
}

TEST(UpsizeTest, ExistingDatabaseIsReplacedOnlyWithReplace) {
  const std::string file = fixture("real/nwind.mdb");
  TdsPeerOptions options;
  options.databases = {"nwind"};
  {
    TdsPeer peer(options);
    const CliRun run = upsize(peer, file);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(contains(run.err, "nwind已经存在,要替换掉吗? -> 取消 (用 --replace 替换)"))
        << run.err;
    EXPECT_EQ(peer.batches(),
              std::vector<std::string>{"select [name] from [master].[dbo].[sysdatabases] where "
                                       "[name]='nwind'"});
    EXPECT_EQ(run.out, "");
  }
  {
    TdsPeer peer(options);
    const CliRun run = upsize(peer, file, {"--replace"});
    EXPECT_EQ(run.code, 0) << run.err;
    const auto batches = peer.batches();
    ASSERT_GE(batches.size(), 3u);
    EXPECT_EQ(batches[1], "drop Database [nwind]");
    EXPECT_EQ(batches[2], "Create Database [nwind]");
  }
}

TEST(UpsizeTest, ExistingLoginIsKept) {
  TdsPeerOptions options;
  options.logins = {"nwind_login"};
  TdsPeer peer(options);
  const CliRun run = upsize(peer, fixture("real/nwind.mdb"));
  EXPECT_EQ(run.code, 0) << run.err;
  const auto batches = peer.batches();
  EXPECT_EQ(countOf(batches, "sp_addlogin"), 0);
  EXPECT_EQ(countOf(batches, "exec sp_adduser 'nwind_login','nwind_login','db_owner'"), 1);
  EXPECT_TRUE(
      contains(run.out, "\r\n创建数据库登陆 nwind_login已经存在,使用已存在的登陆和密码\r\n"))
      << run.out;
}

TEST(UpsizeTest, SaPasswordComesFromTheEnvironmentOrAFile) {
  const std::string file = fixture("real/nwind.mdb");
  const fs::path dir = fs::temp_directory_path() / ("lumbrel-upsize-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path secret = dir / "sa.txt";
  std::ofstream(secret) << TdsPeer::kPassword << "\n";

  TdsPeer peer;
  const CliRun missing = upsize(peer, file, {}, passwords(""));
  EXPECT_EQ(missing.code, 1);
  EXPECT_TRUE(contains(missing.err, "要直接导入SQL数据库sa管理密码必须填写")) << missing.err;
  EXPECT_TRUE(contains(missing.err, "LUMBREL_SA_PASSWORD")) << missing.err;
  EXPECT_TRUE(peer.records().empty());

  const CliRun fromFile =
      upsize(peer, file, {"--sa-password-file", secret.string()}, passwords(""));
  EXPECT_EQ(fromFile.code, 0) << fromFile.err;

  const CliRun noFile =
      upsize(peer, file, {"--sa-password-file", (dir / "none.txt").string()}, passwords(""));
  EXPECT_EQ(noFile.code, 1);
  EXPECT_TRUE(contains(noFile.err, "none.txt")) << noFile.err;
  fs::remove_all(dir);
}

TEST(UpsizeTest, WrongSaPasswordIsRefusedWithoutShowingIt) {
  TdsPeer peer;
  const std::string wrong = "Wrong;Sa-Secret";
  const CliRun run = upsize(peer, fixture("real/nwind.mdb"), {}, passwords(wrong));
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(contains(run.err, "Login failed for user 'sa'.")) << run.err;
  EXPECT_FALSE(contains(run.out + run.err, "Sa-Secret"));
  EXPECT_TRUE(peer.batches().empty());
}

TEST(UpsizeTest, NoServerListeningFailsClearly) {
  std::string port;
  {
    TdsPeer gone;  // a port that was in use a moment ago and is free now
    port = std::to_string(gone.port());
  }
  const auto started = std::chrono::steady_clock::now();
  const CliRun run =
      runCli({"upsize", fixture("real/nwind.mdb"), "--server", "127.0.0.1," + port}, passwords());
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(contains(run.err, "无法连接 127.0.0.1," + port + " 上的数据库 Master")) << run.err;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(35));
}

TEST(UpsizeTest, RejectedForeignKeyEndsTheRunAndKeepsWhatWasDone) {
  TdsPeerOptions options;
  options.fails.push_back({"FOREIGN KEY", 547,
                           "The ALTER TABLE statement conflicted with the FOREIGN KEY constraint "
                           "\"OrdersOrder Details\".",
                           -1});
  TdsPeer peer(options);
  const CliRun run = upsize(peer, fixture("real/nwind.mdb"));
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(contains(run.err,
                       "lumbrel-cli: The ALTER TABLE statement conflicted with the "
                       "FOREIGN KEY constraint \"OrdersOrder Details\"."))
      << run.err;
  const auto batches = peer.batches();
  EXPECT_EQ(countOf(batches, "FOREIGN KEY"), 1);
  EXPECT_EQ(countOf(batches, "drop"), 0);
  EXPECT_EQ(countOf(batches, "INSERT INTO"), 9);
  EXPECT_EQ(countOf(batches, "Create view"), 0);
  EXPECT_FALSE(contains(run.out, "导入SQL服务器完成"));
}

// An object the server rejects is reported in the log and the run goes on with the next
// object, and ends as a finished import.
TEST(UpsizeTest, RejectedQueryObjectIsReportedAndTheRunGoesOn) {
  TdsPeerOptions options;
  options.fails.push_back(
      {"(?i)^create view \\[dbo\\]\\.\\[Invoices\\] as", 207, "Invalid column name 'x'.", -1});
  TdsPeer peer(options);
  const CliRun run = upsize(peer, fixture("real/nwind.mdb"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "查询 [Invoices] 未创建: 服务器拒绝了创建语句: ")) << run.out;
  EXPECT_TRUE(contains(run.out, "Invalid column name 'x'.")) << run.out;
  const auto batches = peer.batches();
  EXPECT_EQ(countOf(batches, "[dbo].[Invoices] "), 1);
  // Objects named after it are still sent, and the run ends as a finished import.
  EXPECT_EQ(countOf(batches, "[dbo].[Ten Most Expensive Products]"), 1);
  EXPECT_TRUE(contains(run.out, "创建视图 [dbo].[Ten Most Expensive Products] 完成\r\n"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "导入SQL服务器完成")) << run.out;
}

TEST(UpsizeTest, TimedOutDataCopyIsRetriedWithoutALimit) {
  TdsPeerOptions options;
  // Held past the one-second limit, then again on the retry: only no limit lets it finish.
  options.holds.push_back({R"(INSERT INTO \[dbo\]\.\[Categories\])", 2.5, 2});
  TdsPeer peer(options);
  const CliRun run = upsize(peer, fixture("real/nwind.mdb"), {"--command-timeout", "1"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(contains(run.err, "执行导入表[Categories]执行超1秒")) << run.err;
  EXPECT_TRUE(contains(run.err, "要重试一次吗? -> 是")) << run.err;
  EXPECT_TRUE(contains(run.out, "导入表[Categories]的数据完成!\r\n")) << run.out;
  EXPECT_EQ(countOf(peer.batches(), "INSERT INTO [dbo].[Categories]"), 2);
}

TEST(UpsizeTest, DataCopyErrorsContinueOrCancel) {
  const std::string file = fixture("real/nwind.mdb");
  TdsPeerOptions options;
  options.fails.push_back({R"(INSERT INTO \[dbo\]\.\[Categories\])", 7399,
                           "The OLE DB provider \"Microsoft.Jet.OLEDB.4.0\" reported an error.",
                           -1});
  {
    TdsPeer peer(options);
    const CliRun run = upsize(peer, file, {"--on-error", "continue"});
    EXPECT_EQ(run.code, 1);
    // The message's own line break starts an indented line on the terminal.
    EXPECT_TRUE(contains(run.err, "reported an error.\n  要继续吗? -> 确定")) << run.err;
    EXPECT_TRUE(contains(run.out, "导入表[Categories]的数据失败!\r\n导入表[Customers]的数据完成!"))
        << run.out;
    EXPECT_TRUE(contains(run.err, "以下表的数据没有导入: [Categories]")) << run.err;
    const auto batches = peer.batches();
    EXPECT_EQ(countOf(batches, "SET IDENTITY_INSERT [dbo].[Categories] Off"), 1);
    EXPECT_EQ(countOf(batches, "INSERT INTO"), 9);
    EXPECT_TRUE(contains(run.out, "导入SQL服务器完成"));
  }
  {
    TdsPeer peer(options);
    const CliRun run = upsize(peer, file);  // cancel is the default
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(contains(run.err, "要继续吗? -> 取消")) << run.err;
    EXPECT_TRUE(contains(run.out, "导入表[Categories]的数据失败!\r\n")) << run.out;
    const auto batches = peer.batches();
    EXPECT_EQ(countOf(batches, "INSERT INTO"), 1);
    EXPECT_EQ(countOf(batches, "SET IDENTITY_INSERT [dbo].[Categories] Off"), 0);
    // The run goes on after the data copy: foreign keys and views are still created.
    EXPECT_GT(countOf(batches, "FOREIGN KEY"), 0);
    EXPECT_TRUE(contains(run.out, "导入SQL服务器完成"));
  }
}

// The database name never enters the ODBC connection string: a name that would end its value
// there creates and fills exactly that database on the server the run was sent to.
TEST(UpsizeTest, HostileDatabaseNameStaysOnTheServerItWasSentTo) {
  const std::string file = fixture("real/indexTestV1997.mdb");
  testing::IdleListener other;
  const fs::path dump =
      fs::temp_directory_path() / ("lumbrel-upsize-dump-" + std::to_string(getpid()) + ".log");
  for (const std::string& name : {"x};PORT=" + std::to_string(other.port()) + ";y={",
                                  "x};DumpFile=" + dump.string() + ";y={"}) {
    SCOPED_TRACE(name);
    TdsPeer peer;
    const CliRun run = upsize(peer, file, {"--database", name, "--login", "hostile_login"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<TdsBatch> ran = peer.batchesWithDatabases();
    ASSERT_GE(ran.size(), 4u);
    EXPECT_EQ(ran[1].sql, "Create Database [" + name + "]");
    EXPECT_EQ(ran[2].databases, (std::vector<std::string>{"master", name}));
    for (std::size_t i = 3; i < ran.size(); ++i) {
      EXPECT_EQ(ran[i].databases, std::vector<std::string>{name}) << ran[i].sql;
    }
    EXPECT_EQ(countOf(peer.batches(), "CREATE TABLE"), 3);
    EXPECT_EQ(loginDatabases(peer), (std::vector<std::string>{"master", "master"}));
    EXPECT_FALSE(other.reached());
    EXPECT_FALSE(fs::exists(dump));
  }
}

// An Access file named x}y.mdb gives the database x}y, which is created and used as it is.
TEST(UpsizeTest, ClosingBraceInTheDatabaseNameWorksEndToEnd) {
  const testing::ScratchFolder folder("lumbrel-brace");
  const fs::path file = folder.path() / "x}y.mdb";
  fs::create_symlink(fixture("real/indexTestV1997.mdb"), file);
  TdsPeer peer;
  const CliRun run = upsize(peer, file.string());
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<TdsBatch> ran = peer.batchesWithDatabases();
  ASSERT_GE(ran.size(), 4u);
  EXPECT_EQ(ran[1].sql, "Create Database [x}y]");
  EXPECT_EQ(ran.back().databases, std::vector<std::string>{"x}y"});
  EXPECT_EQ(countOf(peer.batches(), "exec sp_addlogin 'x}y_login','" + kLoginPassword + "','x}y'"),
            1);
  EXPECT_TRUE(contains(run.out, "连接SQL数据库x}y\r\n")) << run.out;
}

// A sa password that the connection string cannot carry is refused before anything is sent.
TEST(UpsizeTest, SaPasswordWithClosingBraceIsRefusedBeforeConnecting) {
  const fs::path dump =
      fs::temp_directory_path() / ("lumbrel-sa-dump-" + std::to_string(getpid()) + ".log");
  TdsPeerOptions options;
  options.password = "ab};DumpFile=" + dump.string() + ";c={";
  TdsPeer peer(options);
  const CliRun run =
      upsize(peer, fixture("real/indexTestV1997.mdb"), {}, passwords(options.password));
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(contains(run.err, "sa 的密码中含有 \"}\"")) << run.err;
  EXPECT_TRUE(contains(run.err, "改成不含 \"}\" 的密码")) << run.err;
  EXPECT_FALSE(contains(run.out + run.err, "DumpFile"));
  EXPECT_TRUE(peer.records().empty());
  EXPECT_FALSE(fs::exists(dump));
}

TEST(UpsizeTest, UsageErrors) {
  const std::string nwind = fixture("real/nwind.mdb");
  const std::vector<std::vector<std::string>> cases = {
      {"upsize"},
      {"upsize", nwind, "--on-timeout", "later"},
      {"upsize", nwind, "--on-error", "ignore"},
      {"upsize", nwind, "--command-timeout", "-1"},
      {"upsize", nwind, "--sa-password", "x"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(runCli(args, passwords()).code, 2) << args.back();
  }
  const CliRun badServer = runCli({"upsize", nwind, "--server", "host,99999"}, passwords());
  EXPECT_EQ(badServer.code, 1);
  EXPECT_TRUE(contains(badServer.err, "端口无效")) << badServer.err;
}

// By default direct mode copies the rows itself: every value of the edge file arrives as the
// file holds it (synthetic/README.md and the inline script's test of the same file), in the new
// database, and the log says how many rows each table took. `env` may pick the way rows travel.
void expectEdgeFileExact(const TdsPeer& peer, const std::vector<std::string>& env) {
  const CliRun run = upsizeRows(peer, fixture("synthetic/edge.mdb"), {}, env);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(countOf(peer.batches(), "OPENDATASOURCE"), 0);
  EXPECT_TRUE(contains(run.out, "导入表[AllTypes]的数据完成!(3 行)\r\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "导入表[Orders]的数据完成!(")) << run.out;
  for (const auto& r : peer.records()) {
    if (r.contains("bulk") || r.contains("insert")) {
      EXPECT_EQ(r["database"], "edge");
    }
  }

  const std::string ole = testing::edgeOleHex();
  const std::string memo = testing::edgeMemo();
  const nlohmann::json row3 = {
      3, 1, 255, -32768, -2147483648LL, "-922337203685477.5808", static_cast<double>(-3.4e38F),
      1.7976931348623157e308, "9999-12-31 23:59:59.000",
      // binary(16) as the file stores it (bytes 171602 to 171617 of edge.mdb)
      "DEADBEEF000000000000000000000001",
      "中文测试 – ünïcödé ‘quotes’ 'single' \"double\" [brackets] é", ole, memo,
      "00000000-0000-0000-0000-000000000000", "-99999999999999.9999"};
  const nlohmann::json row2 = {2,       0,       nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr};
  const auto allTypes = peer.receivedRows("AllTypes");
  ASSERT_EQ(allTypes.size(), 3U);
  const auto byId = [&](int id) {
    for (const auto& row : allTypes) {
      if (row[0] == id) {
        return row;
      }
    }
    return nlohmann::json();
  };
  EXPECT_EQ(byId(3), row3);
  EXPECT_EQ(byId(2), row2);

  bool maxCurrency = false;
  for (const auto& row : peer.receivedRows("Orders")) {
    if (row[0] == 4) {
      maxCurrency = true;
      EXPECT_EQ(row, (nlohmann::json{4, 3, "Zoë", "922337203685477.5807", "1899-12-30 00:00:00.000",
                                     "max currency; 'quotes' \"double\" and\r\nnewline"}));
    }
  }
  EXPECT_TRUE(maxCurrency);
  const auto customers = peer.receivedRows("Customers");
  EXPECT_NE(std::find(customers.begin(), customers.end(), nlohmann::json{4, "张三", "北京"}),
            customers.end());
}

TEST(UpsizeRowsTest, EdgeFileArrivesExactByDefault) {
  TdsPeer peer;
  expectEdgeFileExact(peer, passwords());
}

// The same values by the prepared INSERT's arrays of parameter sets, each row an execution.
TEST(UpsizeRowsTest, EdgeFileArrivesExactByParameterArrays) {
  TdsPeer peer;
  std::vector<std::string> env = passwords();
  env.emplace_back("LUMBREL_ROW_PATH=params");
  expectEdgeFileExact(peer, env);
  int executed = 0;
  for (const auto& r : peer.records()) {
    EXPECT_FALSE(r.contains("bulk"));
    if (r.contains("insert")) {
      EXPECT_TRUE(r.contains("rpc")) << r.dump();
      ++executed;
    }
  }
  EXPECT_GT(executed, 0);
}

// A date SQL Server cannot hold arrives as NULL, and the run says which, where and what it was.
TEST(UpsizeRowsTest, EarlyDatesArriveAsNullAndAreReported) {
  TdsPeer peer;
  const CliRun run = upsizeRows(peer, fixture("real/DateTestDatabase.mdb"));
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string report =
      "表 [dbo].[DateTest] 中第 4 行的列 [DateTimeCol] 的值 0632-01-01 00:00:00 早于 "
      "1753-01-01,SQL Server 的 datetime 不能保存,该值以 NULL 导入";
  EXPECT_TRUE(contains(run.out, report + "\r\n")) << run.out;
  EXPECT_TRUE(contains(run.err, report + "\n")) << run.err;
  bool found = false;
  for (const auto& row : peer.receivedRows("DateTest")) {
    if (row.size() > 4 && row[4] == "Pre-1000 years") {
      found = true;
      EXPECT_TRUE(row[1].is_null()) << row;
    }
  }
  EXPECT_TRUE(found);
}

// The largest file: all 300,000 rows reach the server (counted there), and the log says so.
TEST(UpsizeRowsTest, EveryRowOfTheLargestFileArrives) {
  TdsPeerOptions options;
  options.fast = true;
  TdsPeer peer(options);
  const CliRun run = upsizeRows(peer, fixture("synthetic/rows300k.mdb"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "导入表[Big]的数据完成!(300000 行)\r\n")) << run.out;
  long long counted = 0;
  for (const auto& r : peer.records()) {
    if (r.contains("bulk") && r.value("ok", false)) {
      counted += r["count"].get<long long>();
    } else if (r.contains("insert")) {
      ++counted;
    }
  }
  EXPECT_EQ(counted, 300'000);
  // The status line shows the rows done as the batches go, of the 300,000 the table's definition
  // records; a line each, no bar, on a stderr that is no terminal.
  EXPECT_TRUE(contains(run.err, "\n正在导入表[Big]的数据...... 150000/300000\n"))
      << run.err.substr(0, 2000);
  EXPECT_TRUE(contains(run.err, "\n正在导入表[Big]的数据...... 300000/300000\n"))
      << run.err.substr(0, 2000);
  EXPECT_EQ(run.err.find_first_of("\r\x1b"), std::string::npos);
}

// An Access 2007 file upsized with Lumbrel's own rows: every row of it reaches the server, each
// value as npm's mdb-reader reads it (the first and last rows shown here).
TEST(UpsizeRowsTest, AccdbArrivesWhole) {
  TdsPeer peer;
  const CliRun run = upsizeRows(peer, fixture("real/ASampleDatabase.accdb"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "导入表[Asset Items]的数据完成!(65 行)\r\n")) << run.out;
  const auto rows = peer.receivedRows("Asset Items");
  ASSERT_EQ(rows.size(), 65U);
  EXPECT_EQ(rows.front(), nlohmann::json::parse(R"(["30050","Computer Hardware","GEO Rocket",
      "220ZX","Computer","Sales","344-667","1997-09-02 00:00:00.000","1995.5000",12,"A","44577",
      null])"));
  EXPECT_EQ(rows.back(), nlohmann::json::parse(R"(["30118","Office Furniture","Davis Reece",
      "Esquire","Directors Desk","Management","DR555677","1999-10-27 00:00:00.000","3425.5000",0,
      null,null,null])"));
}

// A server that takes a table's rows and never answers: past the command time-out the table's copy
// ends as a time-out, with the question and its three answers, and nothing of the load stays.
// (The first table's copy: the limit goes back to 30 seconds after each table.)
TEST(UpsizeRowsTest, UnansweredLoadTimesOutWithEachAnswer) {
  const std::string emptied =
      "表[Table1]的数据导入中途失败,已导入的行已删除(DELETE),该表现在是空的\r\n";
  struct Case {
    const char* answer;
    int holds;  // loads of Table1 held 2.5 s, past the one-second limit
    const char* shown;
    int code;
    const char* log;    // the log from the time-out on
    std::size_t rows1;  // Table1's rows on the server in the end (of 4)
    std::size_t rows2;  // Table2's (of 3)
  };
  const Case cases[] = {
      // The retry waits without a limit, so the second hold ends in the rows committed.
      {"retry", 2, "要重试一次吗? -> 是", 0,
       "导入表[Table1]的数据完成!(4 行)\r\n导入表[Table2]的数据完成!(3 行)\r\n", 4, 3},
      {"skip", 1, "要重试一次吗? -> 否", 1,
       "导入表[Table1]的数据失败!\r\n导入表[Table2]的数据完成!(3 行)\r\n", 0, 3},
      {"cancel", 1, "要重试一次吗? -> 取消", 1, "导入表[Table1]的数据失败!\r\n创建", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    TdsPeerOptions options;
    options.holds.push_back({"^bulk load of Table1$", 2.5, c.holds});
    TdsPeer peer(options);
    const CliRun run = upsizeRows(peer, fixture("real/indexTestV2000.mdb"),
                                  {"--command-timeout", "1", "--on-timeout", c.answer});
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_TRUE(contains(run.err,
                         "导入表的数据失败,执行导入表[Table1]执行超1秒\n  " + std::string(c.shown)))
        << run.err;
    EXPECT_TRUE(contains(run.out, emptied + c.log)) << run.out;
    EXPECT_EQ(peer.receivedRows("Table1").size(), c.rows1);
    EXPECT_EQ(peer.receivedRows("Table2").size(), c.rows2);
    // The run goes on after the data copy, on the connection opened again.
    EXPECT_TRUE(contains(run.out, "导入SQL服务器完成")) << run.out;
  }
}

// A bulk load the server refuses fails the table like any copy: the question, the table emptied
// again, the log line.
TEST(UpsizeRowsTest, RefusedLoadFailsTheTableAndTheRunGoesOn) {
  TdsPeerOptions options;
  options.fails.push_back({"^bulk load of Order Details$", 4815,
                           "Received an invalid column length from the bcp client.", -1});
  TdsPeer peer(options);
  const CliRun run = upsizeRows(peer, fixture("real/nwind.mdb"), {"--on-error", "continue"});
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(contains(run.err, "invalid column length from the bcp client.\n  要继续吗? -> 确定"))
      << run.err;
  EXPECT_TRUE(contains(run.out, "表[Order Details]的数据导入中途失败,已导入的行已删除")) << run.out;
  EXPECT_TRUE(contains(run.out, "导入表[Order Details]的数据失败!\r\n导入表[Orders]的数据完成!"))
      << run.out;
  EXPECT_TRUE(contains(run.err, "以下表的数据没有导入: [Order Details]")) << run.err;
  EXPECT_TRUE(peer.receivedRows("Order Details").empty());
  EXPECT_FALSE(peer.receivedRows("Orders").empty());
}

}  // namespace
}  // namespace lumbrel
