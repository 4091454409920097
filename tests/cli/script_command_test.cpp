#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/edge_values.h"
#include "support/patched_fixture.h"

namespace lumbrel {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::readFile;
using testing::runCli;
using testing::shellQuote;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("lumbrel-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  testing::CliResult run(const std::string& args,
                         const std::string& env = "LUMBREL_LOGIN_PASSWORD=pw") {
    return runCli(dir_, args, env);
  }

  fs::path dir_;
};

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  const std::string nwind = shellQuote(fixture("real/nwind.mdb"));
  const std::vector<std::string> cases = {
      "",
      "script",
      "script " + nwind + " --no-such-option",
      "script " + nwind + " --password pw",  // passwords are never arguments
      "script " + nwind + " --encoding utf-8",
      "script " + nwind + " -o out.sql --encoding latin1",
      "script " + nwind + " --data-copy jet",
      "asp " + nwind + " --data-copy",
      "asp",
  };
  for (const auto& args : cases) {
    EXPECT_EQ(run(args).code, 2) << args;
  }
  const auto help = run("script --help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("LUMBREL_LOGIN_PASSWORD"), std::string::npos);
  EXPECT_NE(help.out.find("--password-file"), std::string::npos);
  EXPECT_NE(help.out.find("--server-path"), std::string::npos);
  EXPECT_NE(help.out.find("--data-copy"), std::string::npos);
}

// Only the command named first is made; the usage, asked for or shown after a command that is not
// one, still lists them all, and each command's own help is whole.
TEST_F(CliTest, UsageListsEveryCommandAndEachHelpIsWhole) {
  const auto usage = run("--help");
  EXPECT_EQ(usage.code, 0);
  for (const char* command : {"inspect", "script", "asp", "upsize"}) {
    EXPECT_NE(usage.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
  }
  const auto misspelt = run("scirpt x.mdb");
  EXPECT_EQ(misspelt.code, 2);
  EXPECT_NE(misspelt.err.find("A subcommand is required"), std::string::npos) << misspelt.err;
  struct Case {
    std::string command, option;
  };
  const std::vector<Case> cases = {{"inspect", "FILE TEXT REQUIRED"},
                                   {"script", "--data-copy"},
                                   {"asp", "--data-copy"},
                                   {"upsize", "--server"}};
  for (const auto& c : cases) {
    const auto help = run(c.command + " --help");
    EXPECT_EQ(help.code, 0) << c.command;
    EXPECT_NE(help.out.find("Usage: lumbrel-cli " + c.command), std::string::npos) << help.out;
    EXPECT_NE(help.out.find(c.option), std::string::npos) << help.out;
  }
}

// A refused run writes nothing to stdout and exactly its message to stderr.
TEST_F(CliTest, RefusedRunsExitWithOneAndSayWhy) {
  const std::string nwind = shellQuote(fixture("real/nwind.mdb"));
  const std::string kBadPassword =
      "要生成的SQL数据库登陆密码含不合法字符：密码不能含空格、制表符、NUL 或 = \\ ( ) / % ? $ ; , "
      "' "
      "\" * > < | : #";
  struct Case {
    std::string args, env, message;
  };
  const std::vector<Case> cases = {
      {"script " + nwind, "",
       "要创建导入的ＳＱＬ数据库名称密码必须填写：请在环境变量 LUMBREL_LOGIN_PASSWORD 或用 "
       "--password-file FILE 给出新建登陆的密码"},
      {"script " + nwind + " --password-file missing.txt", "",
       "无法读取密码文件 missing.txt：请检查文件是否存在、是否可读"},
      {"script " + nwind + " --database Master", "LUMBREL_LOGIN_PASSWORD=pw",
       "Master是系统库不能被使用"},
      {"asp " + nwind + " --login SA", "LUMBREL_LOGIN_PASSWORD=pw", "login名不能使用sa"},
      {"script " + nwind + " --login 'a;b'", "LUMBREL_LOGIN_PASSWORD=pw",
       "要生成的SQL数据库登陆名称含不合法字符：a;b"},
      // The closing comment of the script shows the login and the password as they are.
      {"script " + nwind + " --login 'a\nDROP'", "LUMBREL_LOGIN_PASSWORD=pw",
       "数据库名、登陆名和密码不能含有换行符等控制字符"},
      {"script " + nwind, "LUMBREL_LOGIN_PASSWORD='p\r\nDROP'",
       "数据库名、登陆名和密码不能含有换行符等控制字符"},
      // A password that run control's cleaning would change is refused, from any source.
      {"script " + nwind, "LUMBREL_LOGIN_PASSWORD=\"p'w\"", kBadPassword},
      {"script " + nwind, "LUMBREL_LOGIN_PASSWORD='   '", kBadPassword},
      {"script " + nwind + " --password-file blanks.txt", "", kBadPassword},
      {"script " + nwind + " --login 'a b'", "LUMBREL_LOGIN_PASSWORD='p w'",
       "要生成的SQL数据库登陆名称含不合法字符：a b\n  " + kBadPassword},
      {"script no-such-file.mdb", "LUMBREL_LOGIN_PASSWORD=pw",
       "数据库打开失败,错误为:文件 \"no-such-file.mdb\" 不存在,请检查路径是否正确。"},
  };
  std::ofstream(dir_ / "blanks.txt") << "p w\n";
  for (const auto& c : cases) {
    const auto r = run(c.args, c.env);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_EQ(r.err, "lumbrel-cli: " + c.message + "\n") << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

// A damaged page that once went unnoticed (edge.mdb's page 23 holds the column properties of
// Orders: three defaults and a required column) ends both commands with the damaged-file message,
// nothing on standard output: never a catalogue or a script with less in it.
TEST_F(CliTest, ADamagedPageIsRefusedNotReadInPart) {
  constexpr std::size_t kPage = 4096;
  std::string bytes = readFile(fixture("synthetic/edge.mdb"));
  bytes.replace(23 * kPage, kPage, kPage, '\0');
  const fs::path damaged = dir_ / "damaged.mdb";
  std::ofstream(damaged, std::ios::binary) << bytes;
  const std::string message = "文件 \"" + damaged.string() +
                              "\" 已损坏或已加密,无法读取表 [Orders] 的字段属性(默认值、必填等)"
                              ";请先在 Access 中“压缩和修复数据库”,或撤消加密后再试。";
  const auto inspect = run("inspect " + shellQuote(damaged.string()));
  EXPECT_EQ(inspect.code, 1);
  EXPECT_EQ(inspect.out, "");
  EXPECT_EQ(inspect.err, "lumbrel-cli: " + message + "\n");
  const auto script = run("script " + shellQuote(damaged.string()));
  EXPECT_EQ(script.code, 1);
  EXPECT_EQ(script.out, "");
  EXPECT_NE(script.err.find("数据库打开失败,错误为:" + message), std::string::npos) << script.err;
}

// An output that is the Access file itself, by its own name or through a link, is refused before
// anything is written: the file stays as it was.
TEST_F(CliTest, OutputThatIsTheSourceIsRefused) {
  const fs::path source = dir_ / "copy.mdb";
  fs::copy_file(fixture("real/testV2000.mdb"), source);
  fs::create_symlink(source, dir_ / "link.sql");
  const std::string before = readFile(source);
  for (const std::string output : {"copy.mdb", "./copy.mdb", "link.sql"}) {
    for (const std::string command : {"script", "asp"}) {
      const auto r = run(command + " copy.mdb --yes -o " + output);
      EXPECT_EQ(r.code, 1) << command << " -o " << output;
      EXPECT_NE(r.err.find("就是要读取的 Access 文件"), std::string::npos) << r.err;
      EXPECT_EQ(readFile(source), before) << command << " -o " << output;
    }
  }
  // Another file beside it is written as usual.
  const auto r = run("script copy.mdb --yes -o copy.sql --encoding utf-8");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(readFile(dir_ / "copy.sql").find("CREATE TABLE"), std::string::npos);
}

TEST_F(CliTest, ScriptOfNwind) {
  const auto r = run("script " + shellQuote(fixture("real/nwind.mdb")));
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string& s = r.out;
  EXPECT_EQ(s.rfind("Create Database [nwind]\r\n go\r\nuse [nwind]\r\n go\r\n\r\n"
                    "exec sp_addlogin 'nwind_login','pw','nwind'\r\n go\r\n"
                    "exec sp_adduser 'nwind_login','nwind_login','db_owner'\r\n go\r\n--[",
                    0),
            0u)
      << s.substr(0, 300);
  // Every table has its heading before its table text, its indexes and its data copy.
  for (const std::string table : {"Categories", "Customers", "Employees", "Order Details", "Orders",
                                  "Products", "Shippers", "Suppliers", "Umsätze"}) {
    const std::string heading = "--[" + table + "]:\r\n";
    EXPECT_EQ(count(s, heading), 3u) << table;
    EXPECT_EQ(count(s, heading + "\r\nCREATE TABLE [dbo].[" + table + "] ("), 1u) << table;
  }
  EXPECT_NE(s.find("OPENDATASOURCE"), std::string::npos);
  EXPECT_TRUE(endsWith(s,
                       "Initial Catalog='nwind';User ID='nwind_login';Password='pw';CONNect "
                       "Timeout=30\"\r\n\r\n"))
      << s.substr(s.size() - 200);
  EXPECT_NE(r.err.find("nwind.mdb的SQL脚本编写完成"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("pw"), std::string::npos) << "no password on stderr";
  // Lines end in CR LF only.
  EXPECT_EQ(count(s, "\n"), count(s, "\r\n"));
}

TEST_F(CliTest, OptionsLeaveOutKeysDataAndViews) {
  const std::string nwind = shellQuote(fixture("real/nwind.mdb"));
  const auto all = run("script " + nwind);
  const auto some = run("script " + nwind + " --no-keys --no-data --no-views --no-unicode");
  ASSERT_EQ(all.code, 0) << all.err;
  ASSERT_EQ(some.code, 0) << some.err;
  EXPECT_EQ(count(some.out, "--[Orders]:\r\n"), 1u);
  EXPECT_EQ(some.out.find("OPENDATASOURCE"), std::string::npos);
  EXPECT_EQ(some.out.find("FOREIGN KEY"), std::string::npos);
  EXPECT_NE(all.out.find("FOREIGN KEY"), std::string::npos);
  EXPECT_EQ(some.out.find("[dbo].[Orders Qry]"), std::string::npos);
  EXPECT_NE(all.out.find("[dbo].[Orders Qry]"), std::string::npos);
  EXPECT_NE(all.out.find("nvarchar"), std::string::npos);
  EXPECT_EQ(some.out.find("nvarchar"), std::string::npos);
}

// --queries as-written carries the select queries without parameters as the views of old and
// nothing else; the default translates every query; another word is a usage error.
TEST_F(CliTest, QueriesAsWrittenOrTranslated) {
  const std::string file = shellQuote(fixture("real/queryTestV2000.mdb"));
  const auto translated = run("script " + file);
  const auto asWritten = run("script " + file + " --queries as-written");
  const auto wrong = run("script " + file + " --queries all");
  ASSERT_EQ(translated.code, 0) << translated.err;
  ASSERT_EQ(asWritten.code, 0) << asWritten.err;
  EXPECT_EQ(wrong.code, 2);
  EXPECT_NE(asWritten.out.find("Create view [dbo].[SelectQuery] As select distinct "),
            std::string::npos);
  for (const char* other :
       {"[AppendQuery]", "[UpdateQuery]", "[UnionQuery]", "[PassthroughQuery]"}) {
    EXPECT_EQ(asWritten.out.find(other), std::string::npos) << other;
    EXPECT_NE(translated.out.find(other), std::string::npos) << other;
  }
  EXPECT_NE(translated.out.find("CREATE PROCEDURE [dbo].[DeleteQuery] AS"), std::string::npos)
      << translated.out;
}

TEST_F(CliTest, SavingRefusesGb2312ForUmsaetzeAndWritesUtf8) {
  const std::string nwind = shellQuote(fixture("real/nwind.mdb"));
  const auto refused = run("script " + nwind + " -o nwind.sql");
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("“ä”(U+00E4)"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--encoding utf-8"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir_ / "nwind.sql"));

  const auto saved = run("script " + nwind + " -o nwind.sql --encoding utf-8");
  ASSERT_EQ(saved.code, 0) << saved.err;
  EXPECT_EQ(saved.out, "");
  EXPECT_NE(saved.err.find("编写结果成功保存为" + (dir_ / "nwind.sql").string()), std::string::npos)
      << saved.err;
  const auto plain = run("script " + nwind);
  EXPECT_EQ(readFile(dir_ / "nwind.sql"), "\xEF\xBB\xBF" + plain.out);
}

TEST_F(CliTest, SavesGb2312WhenTheTextFits) {
  const auto r = run("script " + shellQuote(fixture("synthetic/edge.mdb")) +
                     " --database 客户库 --no-data --no-views -o edge.sql");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string saved = readFile(dir_ / "edge.sql");
  EXPECT_EQ(saved.rfind("Create Database [\xBF\xCD\xBB\xA7\xBF\xE2]\r\n", 0), 0u);
}

TEST_F(CliTest, PasswordFileAndServerPath) {
  { std::ofstream(dir_ / "pw.txt") << "file\r\n"; }
  const auto r = run("script " + shellQuote(fixture("real/nwind.mdb")) +
                         " --password-file pw.txt --server-path 'E:\\srv\\nw.mdb' --database shop",
                     "LUMBREL_LOGIN_PASSWORD=ignored");
  ASSERT_EQ(r.code, 0) << r.err;
  // The password file wins over the environment; its line break is not part of it.
  EXPECT_NE(r.out.find("exec sp_addlogin 'shop_login','file','shop'"), std::string::npos);
  EXPECT_EQ(r.out.find("ignored"), std::string::npos);
  EXPECT_NE(r.out.find("E:\\srv\\nw.mdb"), std::string::npos);
  EXPECT_EQ(r.out.find("nwind.mdb"), std::string::npos) << "the data copy reads the server path";
}

TEST_F(CliTest, SourcePathIsOpenedAsChosen) {
  fs::create_directories(dir_ / "my data");
  fs::copy_file(fixture("real/nwind.mdb"), dir_ / "my data" / "o'shop.v2.mdb");
  const auto r = run("script " + shellQuote((dir_ / "my data" / "o'shop.v2.mdb").string()));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Create Database [oshop]\r\n", 0), 0u);
  // The data copy names the file as it is, its quote doubled inside the SQL literal.
  EXPECT_NE(r.out.find("my data/o''shop.v2.mdb"), std::string::npos);
}

// The server's copy stays the default of the script and the page, byte for byte as asked for by
// name; the rows written inline take the place of its statements.
TEST_F(CliTest, DataCopyServerIsTheDefault) {
  const std::string edge = shellQuote(fixture("synthetic/edge.mdb"));
  for (const char* command : {"script", "asp"}) {
    const auto plain = run(std::string(command) + " " + edge);
    const auto server = run(std::string(command) + " " + edge + " --data-copy Server");
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_NE(plain.out.find("OPENDATASOURCE"), std::string::npos) << command;
    EXPECT_EQ(server.out, plain.out) << command;
    EXPECT_EQ(server.err, plain.err) << command;
  }
}

// An Access 2007 file: read where Lumbrel writes the rows itself, or where no row is copied;
// refused, saying why and what to do, where SQL Server itself would open it through Jet.
TEST_F(CliTest, AccdbIsScriptedWhereNoJetOpensIt) {
  const std::string file = fixture("real/ASampleDatabase.accdb");
  const std::string refusal =
      "lumbrel-cli: 数据库打开失败,错误为:文件 \"" + file +
      "\" 是 Access 2007 及以后版本的 .accdb 数据库,而由 SQL Server 打开文件导入数据"
      "(OPENDATASOURCE)所用的 Jet 提供程序只能读取 Access 97 至 2003 的 .mdb 文件;请改由本工具"
      "读取数据行(直接导入 SQL 服务器,或命令行的 --data-copy inline),或在 Access 中把它另存为 "
      "Access 2002-2003 格式(.mdb)后再试。\n";
  // The first row as mdb-export and npm's mdb-reader show it: 1997-09-02, 1995.5000, 12.
  const std::string firstRow =
      "INSERT INTO [dbo].[Asset Items] ([Asset No],[Asset Category],[Make],[Model],"
      "[Description],[Owner],[Serial No],[Acquired],[Cost],[Warranty],[Tax Scale],[Supplier No],"
      "[Comments]) VALUES (N'30050',N'Computer Hardware',N'GEO Rocket',N'220ZX',N'Computer',"
      "N'Sales',N'344-667','1997-09-02T00:00:00.000',1995.5000,12,N'A',N'44577',NULL)";
  struct Case {
    const char* args;
    int code;
    std::size_t rows;  // INSERT ... VALUES statements of Asset Items' 65 rows
  };
  const Case cases[] = {
      {"script {} --data-copy inline", 0, 65}, {"asp {} --data-copy inline", 0, 65},
      {"script {} --no-data", 0, 0},           {"script {}", 1, 0},
      {"asp {} --data-copy server", 1, 0},
  };
  for (const Case& c : cases) {
    std::string args = c.args;
    args.replace(args.find("{}"), 2, shellQuote(file));
    SCOPED_TRACE(args);
    const auto r = run(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(count(r.out, ") VALUES ("), c.rows);
    EXPECT_EQ(r.out.find("OPENDATASOURCE"), std::string::npos);
    if (c.code != 0) {
      EXPECT_EQ(r.err, refusal);
      EXPECT_EQ(r.out, "");
      continue;
    }
    EXPECT_NE(r.out.find("CREATE TABLE [dbo].[Asset Items] ("), std::string::npos);
    if (c.rows > 0) {
      EXPECT_NE(r.out.find(firstRow), std::string::npos) << r.out.substr(0, 3000);
    }
  }
}

// The rows written into the script hold every value of the edge file exactly, each as the file
// holds it (synthetic/README.md and what mdbtools shows of it), and the script parses.
TEST_F(CliTest, InlineScriptOfTheEdgeFileHoldsEveryExtreme) {
  const auto r = run("script " + shellQuote(fixture("synthetic/edge.mdb")) + " --data-copy inline");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string& s = r.out;
  EXPECT_EQ(s.find("OPENDATASOURCE"), std::string::npos);

  const std::string allTypes =
      "INSERT INTO [dbo].[AllTypes] ([id],[cBoolean],[cByte],[cInt],[cLong],[cMoney],[cFloat],"
      "[cDouble],[cDateTime],[cBinary],[cText],[cOle],[cMemo],[cGuid],[cNumeric]) VALUES (";
  const std::string ole = "0x" + testing::edgeOleHex();
  // The 8,890-character memo, longer than a sum of pieces may be.
  const std::string memo = testing::edgeMemo();
  ASSERT_EQ(memo.size() - 500 * 4, 8890u);  // each 中文 is two characters in six bytes
  const std::string row3Start =
      allTypes +
      "3,1,255,-32768,-2147483648,-922337203685477.5808,-3.4e+38,1.7976931348623157e+308,"
      "'9999-12-31T23:59:59.000',0xDEADBEEF00";
  const std::string row3End =
      ",N'中文测试 – ünïcödé ‘quotes’ ''single'' \"double\" [brackets] é'," + ole + ",N'" + memo +
      "','00000000-0000-0000-0000-000000000000',-99999999999999.9999)\r\n";
  const auto row3 = s.find(row3Start);
  ASSERT_NE(row3, std::string::npos) << s.substr(s.find(allTypes), 2000);
  // cBinary is binary(16): 32 hex digits.
  EXPECT_EQ(s.find(row3End, row3), row3 + row3Start.size() - 12 + 34) << s.substr(row3, 300);

  const std::vector<std::string> statements = {
      allTypes +
          "1,1,1,1234,123456789,1234.5678,1.5e+00,3.141592653589793e+00,"
          "'2001-02-03T04:05:06.000',",
      allTypes + "2,0,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL)\r\n",
      std::string("'6F9619FF-8B86-D011-B42D-00C04FC964FF',12345678901234.5678)\r\n"),
      std::string("INSERT INTO [dbo].[Orders] ([OrderID],[CustomerID],[Customer],[Amount],"
                  "[Created],[Notes]) VALUES (4,3,N'Zoë',922337203685477.5807,"
                  "'1899-12-30T00:00:00.000',N'max currency; ''quotes'' \"double\" and'"
                  "+nchar(13)+nchar(10)+N'newline')\r\n"),
      std::string("INSERT INTO [dbo].[Orders] ([OrderID],[CustomerID],[Customer],[Amount],"
                  "[Created],[Notes]) VALUES (6,NULL,N'nobody',0.0000,"
                  "'1900-01-01T12:00:00.000',NULL)\r\n"),
      std::string("INSERT INTO [dbo].[Customers] ([ID],[Name],[City]) VALUES "
                  "(3,N'Zoë Müller',N'Zürich')\r\n"),
      std::string("INSERT INTO [dbo].[Customers] ([ID],[Name],[City]) VALUES "
                  "(4,N'张三',N'北京')\r\n"),
  };
  for (const std::string& statement : statements) {
    EXPECT_EQ(count(s, statement), 1u) << statement;
  }
  // The identity tables' rows go in with their own numbers.
  const auto on = s.find("SET IDENTITY_INSERT [dbo].[AllTypes] ON\r\n go \r\n");
  const auto off = s.find("SET IDENTITY_INSERT [dbo].[AllTypes] Off\r\n go \r\n");
  EXPECT_LT(on, row3);
  EXPECT_LT(row3, off);
  EXPECT_NE(off, std::string::npos);
}

// A date SQL Server cannot hold goes in as NULL, and the user is told which, where and what it
// was: on the terminal and in the script.
TEST_F(CliTest, InlineScriptReportsEarlyDates) {
  const auto r =
      run("script " + shellQuote(fixture("real/DateTestDatabase.mdb")) + " --data-copy inline");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string report =
      "表 [dbo].[DateTest] 中第 4 行的列 [DateTimeCol] 的值 0632-01-01 00:00:00 早于 "
      "1753-01-01,SQL Server 的 datetime 不能保存,该值以 NULL 导入";
  EXPECT_NE(r.err.find(report + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\r\n--" + report + "\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("VALUES (4,NULL,NULL,NULL,N'Pre-1000 years',N'Pre-1000 years')\r\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find("将会失败"), std::string::npos);
  EXPECT_EQ(r.err.find("将会失败"), std::string::npos);
}

// A big table's status lines count its rows written of the 300,000 its definition records, one
// line each on a stderr that is no terminal: no bar, nothing redrawn in place.
TEST_F(CliTest, InlineScriptCountsTheRowsOfABigTable) {
  const auto r = run("script " + shellQuote(fixture("synthetic/rows300k.mdb")) +
                     " --data-copy inline --encoding utf-8 -o big.sql");
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* done : {"10000", "120000", "300000"}) {
    EXPECT_NE(
        r.err.find("\n创建导入表 [dbo].[Big]的Sql脚本...... " + std::string(done) + "/300000\n"),
        std::string::npos)
        << done << "\n"
        << r.err.substr(0, 2000);
  }
  EXPECT_EQ(count(r.err, "创建导入表 [dbo].[Big]的Sql脚本...... "), 30u);
  EXPECT_EQ(r.err.find_first_of("\r\x1b"), std::string::npos);
}

// The server opens the file only for its own copy: a path that cannot stand in that statement
// is refused there alone. The page carries the rows as its calls.
TEST_F(CliTest, InlineCopyTakesAnyPathAndFillsThePage) {
  const fs::path odd = dir_ / "line\nbreak.mdb";
  fs::copy_file(fixture("synthetic/edge.mdb"), odd);
  const auto refused = run("script " + shellQuote(odd.string()) + " --database edge");
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("含控制字符"), std::string::npos) << refused.err;
  const auto page = run("asp " + shellQuote(odd.string()) + " --database edge --data-copy INLINE");
  ASSERT_EQ(page.code, 0) << page.err;
  EXPECT_NE(page.out.find("CONN.execute(\"INSERT INTO [dbo].[Customers] ([ID],[Name],[City]) "
                          "VALUES (4,N'张三',N'北京')\")\r\n"),
            std::string::npos);
  EXPECT_EQ(page.out.find("OPENDATASOURCE"), std::string::npos);
}

// A relative source path reaches the server whole (it would resolve it against its own
// folder); the login is named after the database as cleaned; the save message names the whole
// path written.
TEST_F(CliTest, RelativeSourceCleanedLoginAndWholeSavedPath) {
  fs::copy_file(fixture("real/compIndexTestV2000.mdb"), dir_ / "c.mdb");
  const auto r = run("script c.mdb --database 'my db' -o out.sql");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string saved = readFile(dir_ / "out.sql");
  EXPECT_EQ(saved.rfind("Create Database [mydb]\r\n", 0), 0u) << saved.substr(0, 200);
  EXPECT_NE(saved.find("exec sp_addlogin 'mydb_login','pw','mydb'"), std::string::npos);
  EXPECT_NE(saved.find("Data Source=\"" + (dir_ / "c.mdb").string() + "\"')"), std::string::npos);
  EXPECT_NE(r.err.find("编写结果成功保存为" + (dir_ / "out.sql").string()), std::string::npos)
      << r.err;
}

TEST_F(CliTest, EmptySourceNeedsYes) {
  const std::string empty = shellQuote(fixture("real/emptyV2000.mdb"));
  const auto no = run("script " + empty);
  EXPECT_EQ(no.code, 1);
  EXPECT_NE(no.err.find("没有找到表,要生成建空数据库的Sql脚本吗?"), std::string::npos) << no.err;
  EXPECT_EQ(no.out, "");

  const auto yes = run("script --yes " + empty);
  ASSERT_EQ(yes.code, 0) << yes.err;
  const std::string ruler = "--" + std::string(60, '=');
  EXPECT_EQ(yes.out,
            "Create Database [emptyV2000]\r\n go\r\n"
            "use [emptyV2000]\r\n go\r\n\r\n"
            "exec sp_addlogin 'emptyV2000_login','pw','emptyV2000'\r\n go\r\n"
            "exec sp_adduser 'emptyV2000_login','emptyV2000_login','db_owner'\r\n go\r\n"
            "\r\n\r\n" +
                ruler + "\r\n--由 Lumbrel " + LUMBREL_VERSION +
                " 编写: Access 数据库升迁到 SQL Server 的脚本\r\n" + ruler +
                "\r\n\r\n\r\n"
                "--连接字串:CONNstr=\"Provider=SQLOLEDB.1;Persist Security InFso=true;"
                "Data Source='(local)';Initial Catalog='emptyV2000';User "
                "ID='emptyV2000_login';Password='pw';CONNect Timeout=30\"\r\n\r\n");
}

TEST_F(CliTest, AspPageOfQueryTest) {
  const auto r = run("asp " + shellQuote(fixture("real/queryTestV2000.mdb")));
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string& page = r.out;
  EXPECT_TRUE(endsWith(page, "\r\n%>")) << page.substr(page.size() - 100);
  const auto firstHeading = page.find("'[");
  const auto end = page.find("End SUB\r\n\r\n");
  ASSERT_NE(firstHeading, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  ASSERT_LT(firstHeading, end);
  const std::string statements = page.substr(firstHeading, end - firstHeading);
  EXPECT_EQ(statements.find_first_of("<>"), std::string::npos)
      << "no raw angle bracket between the page's head and End SUB";
  EXPECT_NE(statements.find("CONN.execute"), std::string::npos);
  EXPECT_NE(page.find("<%"), std::string::npos) << "the head keeps its own brackets";
  EXPECT_NE(r.err.find("queryTestV2000.mdb的Asp升迁代码编写完成"), std::string::npos);
}

TEST_F(CliTest, ScriptOfTheEdgeFile) {
  const auto r = run("script " + shellQuote(fixture("synthetic/edge.mdb")));
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string& s = r.out;
  EXPECT_EQ(s.rfind("Create Database [edge]\r\n", 0), 0u);
  for (const std::string table : {"pipe|name", "o'brien", "客户", "My Table", "AllTypes"}) {
    const std::string heading = "--[" + table + "]:\r\n";
    EXPECT_EQ(count(s, heading), 3u) << table;
    EXPECT_EQ(count(s, heading + "\r\nCREATE TABLE [dbo].[" + table + "] ("), 1u) << table;
  }
  EXPECT_NE(s.find("CREATE TABLE [dbo].[pipe|name]"), std::string::npos);
  EXPECT_NE(s.find("[x|y]"), std::string::npos);
}

// The processes whose parent is this one and whose name is `name`, running or ended unreaped.
std::vector<pid_t> childrenNamed(const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // /proc/PID/stat: pid (comm) state ppid ...; comm may hold blanks, so read after the last ')'.
    const std::string stat = readFile(entry.path() / "stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
      continue;
    }
    char state = 0;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 &&
        ppid == ::getpid() && stat.substr(open + 1, close - open - 1) == name) {
      found.push_back(static_cast<pid_t>(std::stol(pid)));
    }
  }
  return found;
}

// This process takes in the orphans of its children's children (a child subreaper) while it
// lives.
class Subreaper {
 public:
  Subreaper() { ok_ = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }
  ~Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0); }
  Subreaper(const Subreaper&) = delete;
  Subreaper& operator=(const Subreaper&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// After lumbrel-cli script returns, none of its reading processes is left, neither still running
// nor ended and unreaped: under a subreaper, a reader the command left behind becomes a child of
// this process. The command and its readers share one core, where a reader (at the lowest
// priority once it has handed back its part) is mostly still being taken apart when the command
// is done with its result; whether it is depends on the scheduler, hence several runs.
TEST_F(CliTest, NoReaderOutlivesTheCommand) {
  constexpr int kRuns = 10;
  const Subreaper subreaper;
  ASSERT_TRUE(subreaper.ok());
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int core = 0;
  while (!CPU_ISSET(core, &allowed)) {
    ++core;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);

  const std::string cli = LUMBREL_CLI_PATH;
  const std::string file = fixture("synthetic/schema1000.mdb");
  const std::string out = (dir_ / "schema1000.sql").string();
  std::vector<std::string> words = {cli, "script", file, "--yes", "-o", out, "--encoding", "utf-8"};
  std::vector<char*> argv;
  for (auto& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  std::string password = "LUMBREL_LOGIN_PASSWORD=pw";
  char* envp[] = {password.data(), nullptr};

  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      sched_setaffinity(0, sizeof one, &one);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execve(cli.c_str(), argv.data(), envp);
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::vector<pid_t> left = childrenNamed("lumbrel-reader");
    for (const pid_t reader : left) {
      waitpid(reader, nullptr, 0);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(left.empty()) << left.size() << " reading process(es) outlived lumbrel-cli";
    EXPECT_TRUE(endsWith(readFile(out), "CONNect Timeout=30\"\r\n\r\n")) << "the whole script";
  }
}

// A file whose names hold line breaks and terminal escapes: the run says what it leaves out, and
// nothing of those names reaches the terminal as a control byte.
TEST_F(CliTest, HostileNamesNeverReachTheTerminal) {
  const testing::ScratchFolder folder("lumbrel-cli-hostile");
  const std::string file = testing::patchedCopy(
      folder, "synthetic/edge.mdb", {{"pipe|name", "\x1b[2J\r\ngo\x07"}, {"it's", "i\r\ns"}});
  for (const char* command : {"script", "asp"}) {
    const auto r = run(std::string(command) + " " + shellQuote(file) + " -y");
    EXPECT_EQ(r.code, 0) << command << r.err;
    for (const char c : r.err) {
      const auto b = static_cast<unsigned char>(c);
      EXPECT_TRUE(c == '\n' || (b >= 0x20 && b != 0x7f)) << command << ": byte " << int{b};
    }
    EXPECT_NE(r.err.find("[dbo].[\\x1b[2J\\x0d\\x0ago\\x07]"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[i\\x0d\\x0as]"), std::string::npos) << r.err;
  }
}

// A data page that cannot be read ends the inline run with the damaged-file message naming the
// table, and writes nothing: never a script that lacks rows without a word. (The server copy
// reads no rows here and runs.)
TEST_F(CliTest, ADamagedDataPageEndsTheInlineRun) {
  constexpr std::size_t kPage = 4096;
  std::string bytes = readFile(fixture("synthetic/edge.mdb"));
  bytes.replace(38 * kPage, kPage, kPage, '\0');  // a page of AllTypes' rows
  const fs::path damaged = dir_ / "damaged.mdb";
  std::ofstream(damaged, std::ios::binary) << bytes;
  EXPECT_EQ(run("script " + shellQuote(damaged.string())).code, 0);
  const auto r = run("script " + shellQuote(damaged.string()) + " --data-copy inline");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("lumbrel-cli: 文件 \"" + damaged.string() +
                       "\" 已损坏或已加密,无法读取表 [AllTypes] 的数据"),
            std::string::npos)
      << r.err;
}

// A run whose text goes to its file as it is made and then fails: the file that was there stays
// as it was, and nothing else is left in its folder.
TEST_F(CliTest, AFailedRunLeavesTheOldFileAndNothingBeside) {
  constexpr std::size_t kPage = 4096;
  std::string bytes = readFile(fixture("synthetic/edge.mdb"));
  bytes.replace(38 * kPage, kPage, kPage, '\0');  // a page of AllTypes' rows
  const fs::path sources = dir_ / "sources";
  fs::create_directories(sources);
  std::ofstream(sources / "damaged.mdb", std::ios::binary) << bytes;
  const fs::path out = dir_ / "out";
  fs::create_directories(out);
  std::ofstream(out / "edge.sql") << "old";
  const auto r = run("script " + shellQuote((sources / "damaged.mdb").string()) +
                     " --data-copy inline --encoding utf-8 -o out/edge.sql");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("无法读取表 [AllTypes] 的数据"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("编写结果成功保存为"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(out / "edge.sql"), "old");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"edge.sql"}));
}

// A saved script or page is written as the run makes it (Northwind's rows written in, and a
// thousand tables' statements of each kind, come to more than the part of the text held at
// once): the file holds exactly the text the run prints.
TEST_F(CliTest, ATextSavedAsItIsMadeIsTheTextPrinted) {
  const std::string nwind = shellQuote(fixture("real/nwind.mdb")) + " --data-copy inline";
  const std::string schema1000 = shellQuote(fixture("synthetic/schema1000.mdb")) + " --yes";
  for (const std::string& source : {nwind, schema1000}) {
    for (const std::string command : {"script", "asp"}) {
      SCOPED_TRACE(command + " " + source);
      const std::string args = command + " " + source;
      const auto printed = run(args);
      ASSERT_EQ(printed.code, 0) << printed.err;
      const auto saved = run(args + " --encoding utf-8 -o saved.txt");
      ASSERT_EQ(saved.code, 0) << saved.err;
      EXPECT_EQ(readFile(dir_ / "saved.txt"), "\xEF\xBB\xBF" + printed.out);
      EXPECT_GT(printed.out.size(), std::size_t{1} << 20);
    }
  }
}

// The rows of a table one of whose columns is left out for its name: the statements name the
// columns that remain and carry their values only.
TEST_F(CliTest, InlineCopyLeavesOutTheColumnsLeftOut) {
  const testing::ScratchFolder folder("lumbrel-cli-hostile-rows");
  const std::string file = testing::patchedCopy(
      folder, "synthetic/edge.mdb", {{"pipe|name", "\x1b[2J\r\ngo\x07"}, {"it's", "i\r\ns"}});
  const auto r = run("script " + shellQuote(file) + " -y --data-copy inline");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("\x1b"), std::string::npos);
  EXPECT_NE(r.out.find("INSERT INTO [dbo].[o'brien] ([id]) VALUES (2)\r\n"), std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace lumbrel
