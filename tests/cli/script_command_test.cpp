#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/cli_run.h"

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
}

TEST_F(CliTest, RefusedRunsExitWithOneAndSayWhy) {
  const std::string nwind = shellQuote(fixture("real/nwind.mdb"));
  struct Case {
    std::string args, env, message;
  };
  const std::vector<Case> cases = {
      {"script " + nwind, "", "LUMBREL_LOGIN_PASSWORD"},
      {"script " + nwind + " --password-file missing.txt", "", "missing.txt"},
      {"script " + nwind + " --database Master", "LUMBREL_LOGIN_PASSWORD=pw",
       "Master是系统库不能被使用"},
      {"asp " + nwind + " --login SA", "LUMBREL_LOGIN_PASSWORD=pw", "login名不能使用sa"},
      {"script " + nwind + " --login 'a;b'", "LUMBREL_LOGIN_PASSWORD=pw",
       "要生成的SQL数据库登陆名称含不合法字符"},
      {"script no-such-file.mdb", "LUMBREL_LOGIN_PASSWORD=pw", "数据库打开失败,错误为:"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args, c.env);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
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
  EXPECT_EQ(some.out.find("Create view"), std::string::npos);
  EXPECT_NE(all.out.find("Create view"), std::string::npos);
  EXPECT_NE(all.out.find("nvarchar"), std::string::npos);
  EXPECT_EQ(some.out.find("nvarchar"), std::string::npos);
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
  EXPECT_NE(saved.err.find("编写结果成功保存为nwind.sql"), std::string::npos);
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
  { std::ofstream(dir_ / "pw.txt") << "fi'le\n"; }
  const auto r = run("script " + shellQuote(fixture("real/nwind.mdb")) +
                         " --password-file pw.txt --server-path 'E:\\srv\\nw.mdb' --database shop",
                     "LUMBREL_LOGIN_PASSWORD=ignored");
  ASSERT_EQ(r.code, 0) << r.err;
  // The password file wins over the environment; its quote is cleaned like a typed one.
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

TEST_F(CliTest, EmptySourceNeedsYes) {
  const std::string empty = shellQuote(fixture("real/emptyV2000.mdb"));
  const auto no = run("script " + empty);
  EXPECT_EQ(no.code, 1);
  EXPECT_NE(no.err.find("没有找到表,要生成建空数据库的Sql脚本吗?"), std::string::npos) << no.err;
  EXPECT_EQ(no.out, "");

  const auto yes = run("script --yes " + empty);
  ASSERT_EQ(yes.code, 0) << yes.err;
  EXPECT_EQ(yes.out.rfind("Create Database [emptyV2000]\r\n", 0), 0u);
  EXPECT_EQ(yes.out.find("--["), std::string::npos);
  EXPECT_NE(yes.out.find("--连接字串:CONNstr="), std::string::npos);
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

}  // namespace
}  // namespace lumbrel
