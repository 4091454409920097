/*
 * Tests the ODBC target connection in two layers. The pure helpers parse "host,port" addresses,
 * build the driver connection string with every value brace-quoted, strip driver tags from
 * messages and convert UTF-8 to and from UTF-16. The connection itself is then driven against a
 * TdsPeer test server, whose records show that every login asks for master and a named database is
 * reached afterwards by a "use" batch. The failure cases check the text the user sees, that the
 * password never appears in it, whether the error counts as a time-out, and whether the connection
 * can still be used.
 */
#include "output/odbc_connection.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/quoting.h"

#include "output/wide_text.h"
#include "support/idle_listener.h"
#include "support/tds_peer.h"

namespace lumbrel {
namespace {

using testing::TdsPeer;
using testing::TdsPeerOptions;

// Returns a row only once database shop exists, so it is false before the create and true after.
const std::string kDatabaseQuery =
    "select [name] from [master].[dbo].[sysdatabases] where [name]='shop'";

// Empty text and "(local)" both give the loopback address, a port after a comma replaces the
// default 1433, and spaces around the host are dropped.
TEST(ServerAddressTest, ReadsHostAndPort) {
  struct Case {
    const char* text;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"", "127.0.0.1", 1433},
      {"(local)", "127.0.0.1", 1433},
      {"(local),1500", "127.0.0.1", 1500},
      {"db.example.org", "db.example.org", 1433},
      {" 10.0.0.5 ,2433", "10.0.0.5", 2433},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ServerAddress a = parseServerAddress(c.text);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
  }
}

// A port must be digits only, between 1 and 65535: empty, non-numeric, zero, too large, trailing
// junk and negative are each refused with a LumbrelError.
TEST(ServerAddressTest, RefusesBadPorts) {
  for (const char* text : {"host,", "host,abc", "host,0", "host,65536", "host,12x", "host,-1"}) {
    SCOPED_TRACE(text);
    try {
      parseServerAddress(text);
      // ADD_FAILURE rather than FAIL, so the loop goes on to check the remaining texts.
      ADD_FAILURE() << "accepted";
    } catch (const LumbrelError& e) {
      EXPECT_NE(std::string(e.what()).find("端口"), std::string::npos) << e.what();
    }
  }
}

// Each value is wrapped in braces with every closing brace doubled, e.g. "a}b" becomes "{a}}b}";
// ";" and "=" inside stay part of the value, and an opening brace stays single.
TEST(ConnectionStringTest, QuotesEveryValue) {
  struct Case {
    const char* value;
    const char* quoted;
  };
  const Case cases[] = {
      {"", "{}"},       {"abc", "{abc}"}, {"a;b=c", "{a;b=c}"},   {"a}b", "{a}}b}"},
      {"}}", "{}}}}}"}, {"{x", "{{x}"},   {"口令 1", "{口令 1}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(odbcQuote(c.value), c.quoted) << c.value;
  }
}

// The password "p;w={x" appears as {p;w={x}: inside the braces ";", "=" and "{" need no doubling.
TEST(ConnectionStringTest, MapsTheConnectionValues) {
  OdbcSettings settings;
  settings.server = parseServerAddress("(local)");
  // Every login goes to master; no database name ever stands in the string.
  EXPECT_EQ(odbcConnectionString(settings, "sa", "p;w={x"),
            "DRIVER={FreeTDS};TDS_Version=7.4;SERVER={127.0.0.1};PORT=1433;UID={sa};PWD={p;w={x};"
            "DATABASE=master;ClientCharset=UTF-8;");
}

// A closing brace in the driver, host, login or password is refused rather than quoted. The
// message names which value holds it and the login, mentions FreeTDS 1.3 and advises what to do,
// but never quotes the password.
TEST(ConnectionStringTest, RefusesAValueHoldingAClosingBrace) {
  struct Case {
    const char* driver;
    const char* host;
    const char* login;
    const char* password;
    const char* says;  // what the message names
  };
  const Case cases[] = {
      {"FreeTDS", "127.0.0.1", "sa", "ab};DumpFile=/tmp/d.log", "sa 的密码中含有 \"}\""},
      {"FreeTDS", "127.0.0.1", "sa", "}", "sa 的密码中含有 \"}\""},
      {"FreeTDS", "127.0.0.1", "s}a", "pw", "登录名 s}a 中含有 \"}\""},
      {"FreeTDS", "h};PORT=1", "sa", "pw", "服务器地址 h};PORT=1 中含有 \"}\""},
      {"Free}TDS", "127.0.0.1", "sa", "pw", "ODBC 驱动程序名 Free}TDS 中含有 \"}\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    OdbcSettings settings;
    settings.driver = c.driver;
    settings.server.host = c.host;
    try {
      odbcConnectionString(settings, c.login, c.password);
      ADD_FAILURE() << "accepted";
    } catch (const LumbrelError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
      EXPECT_NE(text.find("FreeTDS 1.3"), std::string::npos) << text;
      EXPECT_NE(text.find("请"), std::string::npos) << text;        // and what to do
      EXPECT_EQ(text.find("DumpFile"), std::string::npos) << text;  // never the password
    }
  }
}

// Leading driver tags are removed however many there are, while a message that starts with an
// object name such as [dbo].[t], or with an unclosed bracket, is kept whole.
TEST(ConnectionStringTest, StripsDriverPrefixesOnly) {
  struct Case {
    const char* message;
    const char* stripped;
  };
  const Case cases[] = {
      {"[FreeTDS][SQL Server]Login failed for user 'sa'.", "Login failed for user 'sa'."},
      {"[unixODBC][Driver Manager]Data source name not found", "Data source name not found"},
      {"[Microsoft][ODBC Driver 17 for SQL Server][SQL Server]Bad", "Bad"},
      {"[dbo].[t] is wrong", "[dbo].[t] is wrong"},
      {"plain", "plain"},
      {"[unclosed", "[unclosed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stripDriverPrefix(c.message), c.stripped);
  }
}

// A CJK character is one UTF-16 unit and the emoji two, a surrogate pair; byte sequences that are
// not valid UTF-8 throw LumbrelError instead of being converted.
TEST(WideTextTest, RoundTripsAndRefusesInvalidUtf8) {
  for (const std::string text : {"", "abc", "Umsätze", "测试库", "emoji 😀"}) {
    EXPECT_EQ(toUtf8(toUtf16(text)), text);
  }
  EXPECT_EQ(toUtf16("测").size(), 1u);
  EXPECT_EQ(toUtf16("😀").size(), 2u);
  for (const std::string bad : {"\xff", "\xe6\xb5", "\xc0\x80", "\xed\xa0\x80"}) {
    EXPECT_THROW(toUtf16(bad), LumbrelError);
  }
}

// loginTimeout keeps its default here unless a test sets it.
OdbcSettings settingsFor(const TdsPeer& peer) {
  OdbcSettings settings;
  settings.server = parseServerAddress(peer.address());
  return settings;
}

TEST(OdbcConnectionTest, ExecutesAndQueriesOverTheDriver) {
  TdsPeer peer;
  OdbcConnection connection(settingsFor(peer));
  connection.open("Master", "sa", TdsPeer::kPassword);
  EXPECT_TRUE(connection.isOpen());
  EXPECT_FALSE(connection.returnsRow(kDatabaseQuery));
  connection.execute("Create Database [shop]");
  EXPECT_TRUE(connection.returnsRow(kDatabaseQuery));
  // The non-ASCII name has to reach the server intact, both in the create and in the later lookup
  // by name.
  connection.execute("Create Database [测试库]");
  EXPECT_TRUE(connection.returnsRow(
      "select [name] from [master].[dbo].[sysdatabases] where [name]='测试库'"));
  connection.close();
  EXPECT_FALSE(connection.isOpen());

  // The second phase of a run: the new database, reached by name.
  connection.open("测试库", "sa", TdsPeer::kPassword);
  connection.execute("exec sp_adduser 'u','u','db_owner'");
  connection.close();

  // Both logins ask for master; the second moves to the new database with "use".
  const auto records = peer.records();
  // Opening Master adds no "use" record, so the layout is: login, select, create, select, create,
  // select, then the second login at 6, its use at 7 and sp_adduser at 8.
  ASSERT_EQ(records.size(), 9u);
  EXPECT_EQ(records[0]["login"], "sa");
  EXPECT_EQ(records[0]["database"], "master");
  EXPECT_EQ(records[0]["ok"], true);
  EXPECT_EQ(records[4]["sql"], "Create Database [测试库]");
  EXPECT_EQ(records[6]["database"], "master");
  EXPECT_EQ(records[7]["sql"], "use [测试库]");
  EXPECT_EQ(records[8]["sql"], "exec sp_adduser 'u','u','db_owner'");
  // databases lists the database each batch ran in, which shows that sp_adduser ran in the new
  // database and not in master.
  EXPECT_EQ(records[8]["databases"], nlohmann::json::array({"测试库"}));
}

// Names that put connection-string keys after a "}" are created and then opened by name. None of
// them may redirect the login to another listener or make the driver write a dump file; each stays
// only a database name.
TEST(OdbcConnectionTest, DatabaseNameNeverChangesTheConnection) {
  testing::IdleListener other;
  // The process id keeps the path distinct per test process; if the file exists afterwards, a name
  // reached the connection string.
  const std::filesystem::path dump = std::filesystem::temp_directory_path() /
                                     ("lumbrel-dump-" + std::to_string(getpid()) + ".log");
  const std::string port = std::to_string(other.port());
  const std::vector<std::string> names = {
      "x};PORT=" + port + ";y={",
      "x};SERVER=127.0.0.2;PORT=" + port + ";y={",
      "x};DumpFile=" + dump.string() + ";y={",
      "x}y",
      "a]b}}",
      "{[x]}",
      "测试};UID=nobody",
  };
  TdsPeer peer;
  OdbcSettings settings = settingsFor(peer);
  // Three seconds bounds each login, should one of them hang.
  settings.loginTimeout = 3;
  OdbcConnection connection(settings);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    connection.open("Master", "sa", TdsPeer::kPassword);
    connection.execute("Create Database " + bracket(name));
    connection.close();
    connection.open(name, "sa", TdsPeer::kPassword);
    connection.execute("select 'here'");
    connection.close();
    const std::vector<testing::TdsBatch> ran = peer.batchesWithDatabases();
    ASSERT_GE(ran.size(), 3u);
    EXPECT_EQ(ran[ran.size() - 3].sql, "Create Database " + bracket(name));
    // The use batch starts in master and ends in the named database, so both appear in its
    // databases list, while the select ran only in the named one.
    EXPECT_EQ(ran[ran.size() - 2].databases, (std::vector<std::string>{"master", name}));
    EXPECT_EQ(ran.back().sql, "select 'here'");
    EXPECT_EQ(ran.back().databases, std::vector<std::string>{name});
  }
  for (const auto& r : peer.records()) {
    if (r.contains("login")) {
      EXPECT_EQ(r["database"], "master");
      EXPECT_EQ(r["ok"], true);
    }
  }
  // The listener whose port was written inside the names was never contacted.
  EXPECT_FALSE(other.reached());
  EXPECT_FALSE(std::filesystem::exists(dump));
  EXPECT_EQ(peer.protocolErrors(), std::vector<std::string>{});
}

// Reopening replaces the first connection: the command time-out set on it goes back to the default
// 30, and the peer sees only the batch run afterwards.
TEST(OdbcConnectionTest, SecondOpenReplacesTheFirst) {
  TdsPeer peer;
  OdbcConnection connection(settingsFor(peer));
  connection.open("Master", "sa", TdsPeer::kPassword);
  connection.setCommandTimeout(5);
  connection.open("Master", "sa", TdsPeer::kPassword);
  EXPECT_EQ(connection.commandTimeout(), 30);
  connection.execute("select 1");
  EXPECT_EQ(peer.batches(), std::vector<std::string>{"select 1"});
}

// The message keeps the server text without the [FreeTDS] tag and adds advice naming the login,
// with no part of the password. The failed open leaves the connection closed, so execute throws.
TEST(OdbcConnectionTest, WrongPasswordIsRecognisedAndNotShown) {
  TdsPeer peer;
  OdbcConnection connection(settingsFor(peer));
  // The distinct word secret is what the message is searched for below, to prove the password is
  // not shown.
  const std::string wrong = "wrong;secret";
  try {
    connection.open("Master", "sa", wrong);
    FAIL() << "opened";
  } catch (const TargetError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("Login failed for user 'sa'."), std::string::npos) << text;
    EXPECT_NE(text.find("请检查 sa 的密码"), std::string::npos) << text;
    EXPECT_EQ(text.find("[FreeTDS]"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_FALSE(e.isTimeout());
  }
  EXPECT_FALSE(connection.isOpen());
  EXPECT_THROW(connection.execute("select 1"), TargetError);
}

// The peer's password is the one that gets refused, so a connect attempt would be recorded. The
// message names the login and advises a password without "}", quoting none of the password.
TEST(OdbcConnectionTest, PasswordWithClosingBraceIsRefusedBeforeConnecting) {
  TdsPeerOptions options;
  options.password = "a}b;c";
  TdsPeer peer(options);
  OdbcConnection connection(settingsFor(peer));
  try {
    connection.open("Master", "sa", options.password);
    FAIL() << "opened";
  } catch (const LumbrelError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("sa 的密码中含有 \"}\""), std::string::npos) << text;
    EXPECT_NE(text.find("改成不含 \"}\" 的密码"), std::string::npos) << text;
    EXPECT_EQ(text.find("a}b"), std::string::npos) << text;
  }
  EXPECT_FALSE(connection.isOpen());
  // Nothing reached the peer, not even a login attempt.
  EXPECT_TRUE(peer.records().empty());
}

// The login succeeds but the database step fails. The message begins with the address and the
// database name, carries the server's does-not-exist text, and lacks the wording used when no
// server answers.
TEST(OdbcConnectionTest, MissingDatabaseCarriesTheServerMessage) {
  TdsPeer peer;
  OdbcConnection connection(settingsFor(peer));
  try {
    connection.open("nowhere", "sa", TdsPeer::kPassword);
    FAIL() << "opened";
  } catch (const TargetError& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("无法连接 " + peer.address() + " 上的数据库 nowhere:", 0), 0u) << text;
    EXPECT_NE(text.find("Database 'nowhere' does not exist"), std::string::npos) << text;
    // The server answered: nothing says it did not.
    EXPECT_EQ(text.find("没有 SQL 服务器应答"), std::string::npos) << text;
  }
  EXPECT_FALSE(connection.isOpen());
  EXPECT_THROW(connection.execute("select 1"), TargetError);
}

TEST(OdbcConnectionTest, NoServerListeningFailsAtOnce) {
  // A port that was free a moment ago: nothing listens there.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in address asks the system for any free loopback port; getsockname then reads which one
  // it gave.
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  // Closing the socket releases the port, so nothing listens on it when the connection is tried.
  close(probe);

  OdbcSettings settings;
  // ntohs turns the network-order port back into a host number for the "host,port" text.
  settings.server = parseServerAddress("127.0.0.1," + std::to_string(ntohs(address.sin_port)));
  settings.loginTimeout = 5;
  OdbcConnection connection(settings);
  try {
    connection.open("Master", "sa", "secret-pw");
    FAIL() << "opened";
  } catch (const TargetError& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("无法连接 127.0.0.1,", 0), 0u) << text;
    EXPECT_NE(text.find("上的数据库 Master:此地址上没有 SQL 服务器应答"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("secret-pw"), std::string::npos) << text;
  }
}

// A silent peer never answers the login, so the open ends at the 2-second login time-out with the
// same no-server wording as a port where nothing listens.
TEST(OdbcConnectionTest, ServerThatNeverAnswersEndsAtTheLoginTimeOut) {
  TdsPeerOptions options;
  options.silent = true;
  TdsPeer peer(options);
  OdbcSettings settings = settingsFor(peer);
  settings.loginTimeout = 2;
  OdbcConnection connection(settings);
  try {
    connection.open("Master", "sa", TdsPeer::kPassword);
    FAIL() << "opened";
  } catch (const TargetError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("无法连接 127.0.0.1,", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("此地址上没有 SQL 服务器应答"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(connection.isOpen());
}

// The open fails on the driver name alone, and the message names that driver.
TEST(OdbcConnectionTest, UnknownDriverSaysHowToInstallIt) {
  OdbcSettings settings;
  settings.driver = "NoSuchDriver";
  OdbcConnection connection(settings);
  try {
    connection.open("Master", "sa", "x");
    FAIL() << "opened";
  } catch (const TargetError& e) {
    EXPECT_NE(std::string(e.what()).find("找不到 ODBC 驱动程序 NoSuchDriver"), std::string::npos)
        << e.what();
  }
}

// The peer fails batches matching "FOREIGN KEY" with the given text. what() is exactly that text,
// with no driver tags added, and the error is not a time-out.
TEST(OdbcConnectionTest, ServerErrorsCarryTheServerTextAndLeaveTheConnectionUsable) {
  TdsPeerOptions options;
  options.fails.push_back({"FOREIGN KEY", 547, "外键约束冲突 [dbo].[Orders]", -1});
  TdsPeer peer(options);
  OdbcConnection connection(settingsFor(peer));
  connection.open("Master", "sa", TdsPeer::kPassword);
  try {
    connection.execute("ALTER TABLE [dbo].[Orders] ADD FOREIGN KEY ([x]) REFERENCES [y]");
    FAIL() << "executed";
  } catch (const TargetError& e) {
    EXPECT_EQ(std::string(e.what()), "外键约束冲突 [dbo].[Orders]");
    EXPECT_FALSE(e.isTimeout());
  }
  // Existing state is reported as the server reports it.
  EXPECT_THROW(connection.execute("Create Database [master]"), TargetError);
  // After two server errors, the same connection still runs a batch.
  connection.execute("select 1");
  EXPECT_EQ(peer.batches().back(), "select 1");
}

// The peer holds the INSERT, so the 1-second command time-out expires; the error must be flagged
// as a time-out, and the connection must still work afterwards.
TEST(OdbcConnectionTest, TimeOutIsRecognisedAndTheConnectionStaysUsable) {
  TdsPeerOptions options;
  options.holds.push_back({"INSERT INTO", 4, 1});
  TdsPeer peer(options);
  OdbcConnection connection(settingsFor(peer));
  connection.open("Master", "sa", TdsPeer::kPassword);
  connection.setCommandTimeout(1);
  try {
    connection.execute("INSERT INTO [dbo].[t] SELECT 1");
    FAIL() << "executed";
  } catch (const TargetError& e) {
    EXPECT_TRUE(e.isTimeout()) << e.what();
  }
  // The retry of the data copy: no limit, and the statement is not held a second time.
  connection.setCommandTimeout(0);
  connection.execute("INSERT INTO [dbo].[t] SELECT 1");
  connection.execute("select 2");

  // An attention record shows the driver cancelled the held batch when the time-out expired.
  int attentions = 0;
  for (const auto& r : peer.records()) {
    attentions += r.contains("attention") ? 1 : 0;
  }
  EXPECT_GE(attentions, 1);
  // Three batches: the timed-out INSERT, its retry and select 2; the open to Master adds none.
  EXPECT_EQ(peer.batches().size(), 3u);
  EXPECT_EQ(peer.protocolErrors(), std::vector<std::string>{});
}

// A command time-out of 0 means no limit, so the held statement is waited for and completes
// without error.
TEST(OdbcConnectionTest, NoLimitWaitsForASlowStatement) {
  TdsPeerOptions options;
  options.holds.push_back({"slow", 2, 1});
  TdsPeer peer(options);
  OdbcConnection connection(settingsFor(peer));
  connection.open("Master", "sa", TdsPeer::kPassword);
  connection.setCommandTimeout(0);
  EXPECT_NO_THROW(connection.execute("select 'slow'"));
}

}  // namespace
}  // namespace lumbrel
