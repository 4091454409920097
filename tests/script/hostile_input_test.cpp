// Files, names, texts and paths written by someone other than Access, as an attacker would: no
// name or text from outside may add a statement to the script, break the page or reach the log
// with a control character, and each thing left out is said.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "common/error.h"
#include "common/text.h"
#include "script/create_view.h"
#include "script/generators.h"
#include "script/hostile_names.h"
#include "script/run_control.h"
#include "script/table_columns.h"
#include "source/schema_questions.h"
#include "support/patched_fixture.h"
#include "support/recording_connection.h"
#include "support/recording_view.h"
#include "support/scratch_folder.h"

namespace lumbrel {
namespace {

using testing::patchedCopy;
using testing::RecordingConnection;
using testing::RecordingView;

// The script split as osql and sqlcmd split it: at every line that is "go" (blanks around it, any
// letter case), whatever surrounds that line.
std::vector<std::string> batches(const std::string& script) {
  std::vector<std::string> out(1);
  std::size_t from = 0;
  while (from < script.size()) {
    std::size_t end = script.find('\n', from);
    end = end == std::string::npos ? script.size() : end + 1;
    std::string line = script.substr(from, end - from);
    std::string bare = line;
    std::erase_if(bare, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    if (lowerAscii(bare) == "go") {
      out.emplace_back();
    } else {
      out.back() += line;
    }
    from = end;
  }
  return out;
}

// The first line of a batch that is neither empty nor a comment.
std::string firstStatementLine(const std::string& batch) {
  std::size_t from = 0;
  while (from < batch.size()) {
    std::size_t end = batch.find("\r\n", from);
    end = end == std::string::npos ? batch.size() : end;
    const std::string line = batch.substr(from, end - from);
    const std::size_t text = line.find_first_not_of(' ');
    if (text != std::string::npos && line.compare(text, 2, "--") != 0) {
      return line.substr(text);
    }
    from = end + 2;
  }
  return "";
}

// Every control character of the text that is not part of a CR LF pair.
std::string strayControls(const std::string& text) {
  std::string stray;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool pair = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ||
                      (text[i] == '\n' && i > 0 && text[i - 1] == '\r');
    if (isControlChar(text[i]) && !pair) {
      stray += visibleText(text.substr(i, 1));
    }
  }
  return stray;
}

// edge.mdb with a table, a column, an index and a text default that hold line breaks and ESC,
// each change keeping the name's length. The table's new name holds a line "go" of its own; the
// default's text would, raw, end the CREATE TABLE batch and start one of "go".
struct HostileFile {
  testing::ScratchFolder folder{"lumbrel-hostile"};
  std::string path = patchedCopy(folder, "synthetic/edge.mdb",
                                 {
                                     {"pipe|name", "p\r\ngo\r\nme"},  // a table
                                     {"it's", "i\x1b]s"},             // a column of o'brien
                                     {"CustIdx", "C\ngo\nIx"},        // an index of Orders
                                     {"\"a\"\"b\"", "\"\ngo\n\""},    // a text default
                                 });
};

struct HostileRun {
  RunSettings settings;
  RecordingView view;
  RecordingConnection conn;
  RunOutcome outcome = RunOutcome::Failed;
};

void run(HostileRun& r, const std::string& path, ExecMode mode) {
  RunRequest req;
  req.mode = mode;
  req.sourcePath = path;
  req.databaseName = "hostile";
  req.loginName = "hostile_login";
  req.loginPassword = "pw";
  req.saPassword = "sa";
  r.outcome = ExecuteTrans(req, r.settings, r.view, &r.conn);
}

// The statements a script may hold, by how their batch begins.
bool intendedBatch(const std::string& first) {
  static const std::vector<std::string> kStarts = {"Create Database [",    "use [",
                                                   "exec sp_addlogin ",    "exec sp_adduser ",
                                                   "CREATE TABLE [dbo].[", "CREATE INDEX ",
                                                   "CREATE Unique INDEX ", "Alter TABLE [dbo].[",
                                                   "SET IDENTITY_INSERT ", "INSERT INTO [dbo].[",
                                                   "ALTER TABLE [",        "Create view [dbo].["};
  return first.empty() || std::any_of(kStarts.begin(), kStarts.end(),
                                      [&](const std::string& s) { return first.rfind(s, 0) == 0; });
}

TEST(HostileFile, ScriptBatchesAreTheIntendedOnesAndEachLeftOutObjectIsSaid) {
  HostileFile file;
  HostileRun r;
  run(r, file.path, ExecMode::Script);
  ASSERT_EQ(r.outcome, RunOutcome::Done) << ::testing::PrintToString(r.view.messages);
  const std::string script = r.view.log();
  EXPECT_EQ(strayControls(script), "");
  for (const std::string& batch : batches(script)) {
    const std::string first = firstStatementLine(batch);
    EXPECT_TRUE(intendedBatch(first)) << "a batch of its own: " << first;
  }
  // The text default is written, its line breaks as char(10).
  EXPECT_NE(script.find("Default (char(10)+'go'+char(10))"), std::string::npos);
  // The table, the column and the index are left out, each said in the script and the log with
  // its name shown, never obeyed.
  for (const std::string& said : {std::string("[dbo].[p\\x0d\\x0ago\\x0d\\x0ame]"),
                                  std::string("[i\\x1b]s]"), std::string("[C\\x0ago\\x0aIx]")}) {
    EXPECT_NE(script.find(said), std::string::npos) << said;
    EXPECT_TRUE(
        std::any_of(r.view.statuses.begin(), r.view.statuses.end(),
                    [&](const std::string& s) { return s.find(said) != std::string::npos; }))
        << said;
  }
  EXPECT_EQ(script.find("INSERT INTO [dbo].[p"), std::string::npos);
  // The other tables are all there.
  EXPECT_NE(script.find("CREATE TABLE [dbo].[o'brien]"), std::string::npos);
  EXPECT_NE(script.find("CREATE TABLE [dbo].[Orders]"), std::string::npos);
}

// Every line of the page's script block closes the literals it opens; no control character
// stands raw in it.
TEST(HostileFile, PageLiteralsAllCloseOnTheirLine) {
  HostileFile file;
  HostileRun r;
  run(r, file.path, ExecMode::Asp);
  ASSERT_EQ(r.outcome, RunOutcome::Done);
  const std::string page = r.view.log();
  EXPECT_EQ(strayControls(page), "");
  std::size_t from = 0;
  while (from < page.size()) {
    std::size_t end = page.find("\r\n", from);
    end = end == std::string::npos ? page.size() : end;
    const std::string line = page.substr(from, end - from);
    from = end + 2;
    if (line.starts_with("'")) {
      continue;  // a comment line
    }
    EXPECT_EQ(std::count(line.begin(), line.end(), '"') % 2, 0) << line;
  }
  EXPECT_NE(page.find("Default (char(10)+'go'+char(10))"), std::string::npos);
  EXPECT_NE(page.find("'表 [dbo].[p\\x0d\\x0ago\\x0d\\x0ame]"), std::string::npos);
}

// Direct mode: no statement sent and no line of the log holds a control character of the file.
TEST(HostileFile, DirectStatementsAndLogHoldNoControlCharacter) {
  HostileFile file;
  HostileRun r;
  run(r, file.path, ExecMode::Direct);
  ASSERT_EQ(r.outcome, RunOutcome::Done) << ::testing::PrintToString(r.view.messages);
  for (const std::string& sql : r.conn.statements) {
    EXPECT_EQ(strayControls(sql), "") << sql;
  }
  EXPECT_EQ(strayControls(r.view.log()), "");
  for (const std::string& status : r.view.statuses) {
    EXPECT_EQ(strayControls(status), "") << status;
  }
  EXPECT_NE(r.view.log().find("[dbo].[p\\x0d\\x0ago\\x0d\\x0ame]"), std::string::npos);
}

// What is left out with an object whose name holds a control character, and what stays.
TEST(HostileCatalogue, EachObjectLeftOutTakesWhatDependsOnItAndIsSaid) {
  Catalogue cat;
  Table t{"t", {Column{.name = "id"}, Column{.name = "c\n"}}, {}};
  t.indexes.push_back({"ix", false, false, false, {{"c\n", false}}});
  t.indexes.push_back({"i\x1b", false, false, false, {{"id", false}}});
  t.indexes.push_back({"keep", true, false, false, {{"id", false}}});
  cat.tables.push_back(t);
  cat.tables.push_back({"u\r", {Column{.name = "id"}}, {}});
  cat.tables.push_back({"p", {Column{.name = "id"}}, {}});
  cat.foreign_keys.push_back({"t", "fk1", "c\n", "p", "id", "", "", "PrimaryKey"});
  cat.foreign_keys.push_back({"t", "fk2", "id", "p", "id", "", "", "PrimaryKey"});
  cat.foreign_keys.push_back({"u\r", "fk3", "id", "p", "id", "", "", "PrimaryKey"});
  cat.views.push_back({"v\r", "SELECT 1;\r\n", {}});
  cat.views.push_back({"w", "SELECT '\x1b[2J';\r\n", {}});
  cat.views.push_back({"ok", "SELECT\tid\r\nFROM t;\r\n", {}});
  ASSERT_TRUE(holdsControlNames(cat));

  const std::vector<std::string> said = leaveOutControlNames(cat);
  EXPECT_EQ(
      said,
      (std::vector<std::string>{
          "表 [dbo].[u\\x0d]的名称含控制字符(如换行符),已略过该表及其数据、索引和外键",
          "表 [dbo].[t] 的列 [c\\x0a]的名称含控制字符(如换行符),已略过该列及用到它的索引和外键",
          "表 [dbo].[t] 的索引 [i\\x1b]的名称含控制字符(如换行符),已略过该索引",
          "表 [dbo].[t] 上的外键 [fk1] 用到含控制字符的名称,已略过该外键",
          "查询 [v\\x0d] 的名称、结果列或定义含控制字符(如换行符),已略过该视图",
          "查询 [w] 的名称、结果列或定义含控制字符(如换行符),已略过该视图",
      }));
  ASSERT_EQ(cat.tables.size(), 2U);
  EXPECT_EQ(cat.tables[0].columns.size(), 1U);
  ASSERT_EQ(cat.tables[0].indexes.size(), 1U);
  EXPECT_EQ(cat.tables[0].indexes[0].name, "keep");
  ASSERT_EQ(cat.foreign_keys.size(), 1U);
  EXPECT_EQ(cat.foreign_keys[0].fk_name, "fk2");
  ASSERT_EQ(cat.views.size(), 1U);
  EXPECT_EQ(cat.views[0].name, "ok");
  EXPECT_FALSE(holdsControlNames(cat));
  // The lookup answers from the new positions.
  EXPECT_EQ(tryFindTable(cat, "p"), &cat.tables[1]);
}

// A path that holds a line break cannot stand in the data copy; it is refused before anything
// is written, and allowed when the data is not copied.
TEST(HostileFile, PathWithControlCharacterIsRefusedForTheDataCopy) {
  struct Case {
    std::string path;
    std::string serverPath;
    bool data;
    PrepareResult expected;
  };
  const std::vector<Case> cases = {
      {"C:\\db\r\ngo\r\nx.mdb", "", true, PrepareResult::Refused},
      {"C:\\db\\x.mdb", "D:\\a\x1b[2Jb.mdb", true, PrepareResult::Refused},
      {"C:\\db\r\ngo\r\nx.mdb", "D:\\plain.mdb", true, PrepareResult::Ready},
      {"C:\\db\r\ngo\r\nx.mdb", "", false, PrepareResult::Ready},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(visibleText(c.path + " / " + c.serverPath));
    RunRequest req;
    req.sourcePath = c.path;
    req.serverPath = c.serverPath;
    req.Check3.ticked = c.data;
    req.databaseName = "db";
    req.loginName = "db_login";
    req.loginPassword = "pw";
    RunSettings settings;
    RecordingView view;
    EXPECT_EQ(prepareRun(req, settings, view), c.expected);
    if (c.expected == PrepareResult::Refused) {
      ASSERT_EQ(view.messages.size(), 1U);
      EXPECT_NE(view.messages[0].find("含控制字符"), std::string::npos);
      EXPECT_EQ(strayControls(view.messages[0]), "");
    }
  }
  // The generator refuses it as well, when it is called without the run's checks.
  Catalogue cat;
  RunSettings settings;
  RecordingView view;
  RunContext ctx{cat, settings, view, nullptr, {}};
  EXPECT_THROW(CreateOpenDataSource(ctx, "a\nb.mdb", ExecMode::Script), LumbrelError);
}

// Values typed for the run: a control character in any of them is refused before the run.
TEST(HostileSettings, ControlCharactersInTheDetailsAreRefused) {
  for (const auto& [db, login, password, sa] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"d\x1b[2Jb", "l", "p", ""},
           {"db", "l\x07", "p", ""},
           {"db", "l", "p\x7f", ""},
           {"db", "l", "p", "s\x1b"},
       }) {
    SCOPED_TRACE(visibleText(db + login + password + sa));
    RunRequest req;
    req.sourcePath = "C:\\x.mdb";
    req.databaseName = db;
    req.loginName = login;
    req.loginPassword = password;
    req.saPassword = sa;
    RunSettings settings;
    RecordingView view;
    EXPECT_EQ(prepareRun(req, settings, view), PrepareResult::Refused);
    EXPECT_EQ(view.messages, std::vector<std::string>{kLineBreakMessage});
  }
}

// Names and passwords outside ASCII reach the server as N'...' texts, so that a server whose code
// page lacks their characters keeps them; ASCII ones keep their '...' form (the other tests).
TEST(HostileSettings, NonAsciiNamesAreNationalTexts) {
  HostileRun script;
  RunRequest req;
  req.sourcePath = testing::fixture("real/emptyV2000.mdb");
  req.databaseName = "王堃库";
  req.loginName = "王_login";
  req.loginPassword = "密码1";
  req.saPassword = "sa";
  ASSERT_EQ(ExecuteTrans(req, script.settings, script.view, nullptr), RunOutcome::Done);
  EXPECT_EQ(script.view.log().rfind("Create Database [王堃库]\r\n go\r\nuse [王堃库]\r\n go\r\n\r\n"
                                    "exec sp_addlogin N'王_login',N'密码1',N'王堃库'\r\n go\r\n"
                                    "exec sp_adduser N'王_login',N'王_login','db_owner'\r\n go\r\n",
                                    0),
            0U)
      << script.view.log();

  HostileRun direct;
  req.mode = ExecMode::Direct;
  ASSERT_EQ(ExecuteTrans(req, direct.settings, direct.view, &direct.conn), RunOutcome::Done);
  const std::vector<std::string>& sent = direct.conn.statements;
  for (const char* sql : {"select [name] from [master].[dbo].[sysdatabases] where [name]=N'王堃库'",
                          "select * from master.dbo.syslogins where loginname = N'王_login'",
                          "exec sp_addlogin N'王_login',N'密码1',N'王堃库'"}) {
    EXPECT_NE(std::find(sent.begin(), sent.end(), sql), sent.end()) << sql;
  }
}

// Unquoted defaults: a number, a known function or an arithmetic of those in balanced
// parentheses is written; anything else is left out (and reported by CREATE TABLE).
TEST(HostileDefaults, OnlyNumbersFunctionsAndTheirArithmeticStandUnquoted) {
  struct Case {
    std::uint16_t type;
    std::string stored;
    std::string clause;
  };
  const std::vector<Case> cases = {
      {oledb::kInteger, "0", " Default (0)"},
      {oledb::kDouble, "3.5", " Default (3.5)"},
      {oledb::kDouble, "-1.5E+3", " Default (-1.5E+3)"},
      {oledb::kInteger, "1+1", " Default (1+1)"},
      {oledb::kInteger, "(2*(3+4))", " Default ((2*(3+4)))"},
      {oledb::kDate, "Now()", " Default (getdate())"},
      {oledb::kDate, "#1/1/2000#", " Default ('20000101')"},
      {oledb::kGuid, "GenGUID()", " Default (newid())"},
      {oledb::kInteger, "=5", ""},
      {oledb::kInteger, "=1+1", ""},
      {oledb::kInteger, "(select max(id) from t)", ""},
      {oledb::kInteger, "1)+(2", ""},
      {oledb::kInteger, "((1)", ""},
      {oledb::kInteger, "1 2", ""},
      {oledb::kInteger, "1+", ""},
      {oledb::kInteger, "0) drop table t --", ""},
      {oledb::kInteger, "user_name()", ""},
      {oledb::kInteger, "x", ""},
      {oledb::kDate, "'2000\n01'", ""},
      {oledb::kDate, "Now ()", " Default (getdate())"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(defaultStr(c.type, c.stored, ExecMode::Script), c.clause);
  }
}

// Text defaults are T-SQL texts: quotes doubled, control characters as char(n), N'...' for
// non-ASCII; in the page the same with '"' doubled.
TEST(HostileDefaults, TextDefaultsAreTsqlTexts) {
  struct Case {
    std::string stored;
    std::string script;
    std::string page;
  };
  const std::vector<Case> cases = {
      {"\"new\"", " Default ('new')", " Default ('new')"},
      {"\"x\r\ngo\r\ndrop table victim\"",
       " Default ('x'+char(13)+char(10)+'go'+char(13)+"
       "char(10)+'drop table victim')",
       " Default ('x'+char(13)+char(10)+'go'+char(13)+char(10)+'drop table victim')"},
      {"\"中文\r\"", " Default (N'中文'+nchar(13))", " Default (N'中文'+nchar(13))"},
      {"\"it's \"\"q\"\"\"", " Default ('it''s \"q\"')", " Default ('it''s \"\"q\"\"')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(visibleText(c.stored));
    EXPECT_EQ(defaultStr(oledb::kWChar, c.stored, ExecMode::Script), c.script);
    EXPECT_EQ(defaultStr(oledb::kWChar, c.stored, ExecMode::Asp), c.page);
  }
}

// View bodies: names in brackets and texts in quotes keep every byte; the rewrites act on the
// rest; the column list names every column in brackets with "]" doubled.
TEST(HostileViews, RewritesActOnlyOutsideNamesAndTexts) {
  Catalogue cat;
  cat.tables.push_back({"t", {Column{.name = "a.b"}}, {}});
  cat.tables.push_back({"a]b", {}, {}});
  cat.views.push_back({"v", "", {"id", "t.a.b", "a]b.c", "a.b"}});
  cat.views.push_back({"w", "", {"a.b", "c"}});
  struct Case {
    std::string view;
    std::string text;
    std::string body;
  };
  const std::vector<Case> cases = {
      // Names are lowered with the code, nothing else: ";" and the blanks inside stay.
      {"w", "SELECT [T;U].[X  Y], 'A; B' FROM [T;U];", "select [T;U].[X  Y], 'A; B' from [T;U] "},
      {"w", "SELECT Count(*) FROM [count(*)];", "select count(*) as count_x from [count(*)] "},
      // "* from" inside a name is the name's; the one outside is expanded. The column a.b of t
      // and the column named a.b stay one name each.
      {"v", "SELECT * FROM [x* from y];",
       "select [id],[t].[a.b] as t_a_b,[a]]b].[c] as [a]]b_c],[a.b] from [x* from y] "},
      // A name with "]" doubled inside stays one name.
      {"w", "SELECT x FROM [a]] union select 1 --];", "select x from [a]] union select 1 --] "},
      {"w", "SELECT [A]];B] FROM t;", "select [A]];B] from t "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TransView(cat, c.view, c.text), c.body);
  }
  // No column qualified by an input: the list stays "*".
  EXPECT_EQ(GetviewColumnStr(cat, "w"), "*");
}

}  // namespace
}  // namespace lumbrel
