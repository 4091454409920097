#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/quoting.h"
#include "common/text.h"
#include "support/child_process.h"
#include "support/cli_run.h"
#include "support/fixture_path.h"

// The ASP installer page run as a web server would run it, in a real VBScript engine (Wine's
// cscript), with stand-ins for ASP (Request, Response, Server) and ADO (a connection that records
// every open, execute and close) written in VBScript and put before the page's code. Wine starts
// once for the whole program, in a private prefix that goes with it.
namespace lumbrel {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::fixture;

constexpr auto kWineDeadline = std::chrono::seconds(240);
constexpr auto kPageDeadline = std::chrono::seconds(60);
const char* const kWine = "/usr/bin/wine";
const char* const kWineServer = "/usr/bin/wineserver";

std::string fromCp936(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "CP936");
  std::string out(bytes.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  const std::size_t rc = iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) {
    ADD_FAILURE() << "output is not CP936";
  }
  out.resize(out.size() - outLeft);
  return out;
}

// Wine in a private prefix, with its server kept running until the object goes.
class Wine {
 public:
  Wine() {
    if (!fs::exists(kWine) || !fs::exists(kWineServer)) {
      throw std::runtime_error("wine is not installed: scripts/setup-debian installs it");
    }
    dir_ = fs::temp_directory_path() / ("lumbrel-wine-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "prefix");
    // Chinese locale: the page is read in code page 936, as the saved page is written.
    env_ = {
        "WINEPREFIX=" + (dir_ / "prefix").string(),       "WINEDEBUG=-all",   "DISPLAY=",
        "WINEDLLOVERRIDES=mscoree,mshtml=;winedbg.exe=d", "LANG=zh_CN.UTF-8", "LC_ALL=zh_CN.UTF-8"};
    // The first start makes the prefix; the server it starts stays while pages follow one
    // another, and is ended with the object.
    ChildProcess boot({kWine, "cmd", "/c", "exit"}, env_);
    const auto r = boot.wait(kWineDeadline);
    if (r.timedOut || r.exitCode != 0) {
      throw std::runtime_error("wine did not start: " + r.err);
    }
  }
  ~Wine() {
    ChildProcess stop({kWineServer, "--kill"}, env_);
    stop.wait(std::chrono::seconds(30));
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  Wine(const Wine&) = delete;
  Wine& operator=(const Wine&) = delete;

  const fs::path& dir() const { return dir_; }

  // Runs the script (bytes in code page 936) with cscript; its standard output.
  std::string run(const std::string& script) {
    const fs::path file = dir_ / ("page" + std::to_string(++count_) + ".vbs");
    std::ofstream(file, std::ios::binary) << script;
    ChildProcess cscript({kWine, "cscript", "//nologo", "Z:" + file.string()}, env_);
    const auto r = cscript.wait(kPageDeadline);
    EXPECT_FALSE(r.timedOut) << "cscript did not finish";
    return r.out;
  }

 private:
  fs::path dir_;
  std::vector<std::string> env_;
  int count_ = 0;
};

Wine& wine() {
  static Wine instance;
  return instance;
}

// Stand-ins for what ASP and ADO give the page. Every record is one line of ASCII: a word, a
// blank and the text with "\", the control characters and every character outside ASCII written
// as \x<code>; (the code of the character in code page 936). Wine's cscript cuts lines that hold
// characters outside ASCII short, and its VBScript has no AscW.
const std::string kStandIns = R"vbs(
Dim Request, Response, Server
Function recordText(Str)
  Dim i, c, code, out
  out = ""
  For i = 1 To Len(Str)
    c = Mid(Str, i, 1)
    code = Asc(c)
    If code < 0 Then code = code + 65536
    If code < 32 Or code > 126 Or c = "\" Then
      out = out & "\x" & Hex(code) & ";"
    Else
      out = out & c
    End If
  Next
  recordText = out
End Function
Sub record(Kind, Str)
  WScript.Echo Kind & " " & recordText(Str)
End Sub
Class FakeResponse
  Public buffer
  Public Sub Write(Str)
    record "WRITE", Str
  End Sub
End Class
Class FakeConnection
  Public Sub Open(Str)
    record "OPEN", Str
  End Sub
  Public Sub Execute(Str)
    record "EXECUTE", Str
  End Sub
  Public Sub Close()
    record "CLOSE", ""
  End Sub
End Class
Class FakeServer
  Public Function CreateObject(ProgId)
    If LCase(ProgId) <> "adodb.connection" Then Err.Raise 429
    Set CreateObject = New FakeConnection
  End Function
  Public Function HTMLEncode(Str)
    HTMLEncode = Replace(Replace(Replace(Replace(Str, "&", "&amp;"), "<", "&lt;"), ">", "&gt;"), """", "&quot;")
  End Function
End Class
Set Response = New FakeResponse
Set Server = New FakeServer
)vbs";

// A VBScript expression for a text: literals, with control characters through Chr().
std::string vbExpression(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') {
      out += "\"\"";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += "\" & Chr(" + std::to_string(static_cast<int>(c)) + ") & \"";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The page as a script of its own: directives dropped, the script blocks' code kept, the text
// outside them written with Response.Write. The page's Option Explicit (ASP takes it from the
// start of the first script block) comes first, then the stand-ins with the form's values, then
// the page's code, then a last record that says the whole script ran.
std::string pageScript(const std::string& page,
                       const std::vector<std::pair<std::string, std::string>>& form) {
  const std::string option = "Option Explicit";
  std::string head;
  std::string code;
  bool firstBlock = true;
  std::size_t at = 0;
  while (at < page.size()) {
    const std::size_t open = page.find("<%", at);
    const std::string html = page.substr(at, open == std::string::npos ? open : open - at);
    if (!html.empty()) {
      code += "Response.Write " + vbExpression(html) + "\r\n";
    }
    if (open == std::string::npos) {
      break;
    }
    const std::size_t close = page.find("%>", open + 2);
    std::string block =
        page.substr(open + 2, close == std::string::npos ? close : close - open - 2);
    at = close == std::string::npos ? page.size() : close + 2;
    const std::size_t first = std::min(block.find_first_not_of(" \r\n"), block.size());
    if (block.compare(first, 1, "@") == 0) {
      continue;  // a directive
    }
    if (firstBlock && block.compare(first, option.size(), option) == 0) {
      head = option + "\r\n";
      block.erase(first, option.size());
    }
    firstBlock = false;
    code += block + "\r\n";
  }
  // Request(name): the submitted value of the form field, Empty for one not submitted.
  std::string request =
      "Class FakeRequest\r\n  Public Default Function Item(Name)\r\n"
      "    Item = Empty\r\n    Select Case LCase(Name)\r\n";
  for (const auto& [name, value] : form) {
    request += "      Case " + vbExpression(lowerAscii(name)) +
               "\r\n        Item = " + vbExpression(value) + "\r\n";
  }
  request += "    End Select\r\n  End Function\r\nEnd Class\r\nSet Request = New FakeRequest\r\n";
  return head + kStandIns + request + code + "\r\nrecord \"END\", \"\"\r\n";
}

// A record's text as UTF-8: its \x<code>; escapes are code page 936 characters.
std::string unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t end = text.find(';', i);
    if (text.compare(i, 2, "\\x") != 0 || end == std::string::npos) {
      bytes += text[i];
      continue;
    }
    const unsigned long code = std::stoul(text.substr(i + 2, end - i - 2), nullptr, 16);
    if (code > 0xFF) {
      bytes += static_cast<char>(code >> 8);
    }
    bytes += static_cast<char>(code & 0xFF);
    i = end;
  }
  return fromCp936(bytes);
}

struct Record {
  std::string kind;
  std::string text;
};

std::vector<Record> records(const std::string& output) {
  std::vector<Record> found;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) {
      end = output.size();
    }
    std::string line = output.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const std::size_t blank = line.find(' ');
    found.push_back({line.substr(0, blank),
                     blank == std::string::npos ? "" : unescape(line.substr(blank + 1))});
  }
  return found;
}

struct Form {
  std::string database = "shop";
  std::string login = "shop_login";
  std::string password = "Typed-Pw1";
  std::string dts = "1";
};

// What a submitted page did: its calls on the connection in order, and the HTML it wrote.
struct PageRun {
  std::vector<Record> server;
  std::string written;
};

// The page of the file as lumbrel-cli saves it (GB2312), run with the form submitted.
PageRun runPage(const std::string& file, const Form& form, const std::string& options = "") {
  const fs::path out = wine().dir() / "page.asp";
  const testing::CliResult cli =
      testing::runCli(wine().dir(), "asp " + testing::shellQuote(file) + " --yes -o " +
                                        testing::shellQuote(out.string()) + options);
  EXPECT_EQ(cli.code, 0) << cli.err;
  const std::string script = pageScript(testing::readFile(out), {{"NewDB_Name", form.database},
                                                                 {"loginName", form.login},
                                                                 {"loginpassword", form.password},
                                                                 {"sapass", "Sa-Pw"},
                                                                 {"DB_Name", file},
                                                                 {"DTS", form.dts}});
  const std::vector<Record> ran = records(wine().run(script));
  EXPECT_FALSE(ran.empty() || ran.back().kind != "END")
      << "the page did not run to its end (a compile or run-time error)";
  PageRun run;
  for (const Record& r : ran) {
    if (r.kind == "WRITE") {
      run.written += r.text;
    } else if (r.kind != "END") {
      run.server.push_back(r);
    }
  }
  return run;
}

// The statements of a SQL script, batch by batch as osql splits them at its " go" lines, without
// comment and empty lines, each line after the first without its indenting blanks (the page
// writes a statement's lines as literals joined without their line breaks), but for the objects
// of translated queries, whose lines the page keeps.
std::vector<std::string> scriptStatements(const std::string& script) {
  std::vector<std::string> statements;
  std::string batch;
  std::size_t at = 0;
  while (at <= script.size()) {
    std::size_t end = script.find("\r\n", at);
    if (end == std::string::npos) {
      end = script.size();
    }
    const std::string line = script.substr(at, end - at);
    at = end + 2;
    if (line == " go" || line == " go ") {
      if (!batch.empty()) {
        statements.push_back(batch);
      }
      batch.clear();
    } else if (line.empty() || line.rfind("--", 0) == 0) {
      continue;
    } else if (batch.rfind("CREATE VIEW ", 0) == 0 || batch.rfind("CREATE FUNCTION ", 0) == 0 ||
               batch.rfind("CREATE PROCEDURE ", 0) == 0) {
      // A translated query's object keeps its lines: the page passes its line breaks through
      // chr(13) & chr(10), as "AS" and the statement after it must stay apart.
      batch += "\r\n" + line;
    } else {
      batch +=
          batch.empty() ? line : line.substr(std::min(line.find_first_not_of(' '), line.size()));
    }
  }
  if (!batch.empty()) {
    statements.push_back(batch);
  }
  return statements;
}

std::vector<std::string> executed(const std::vector<Record>& ran) {
  std::vector<std::string> found;
  for (const Record& r : ran) {
    if (r.kind == "EXECUTE") {
      found.push_back(r.text);
    }
  }
  return found;
}

bool isDataCopy(const std::string& sql) {
  return sql.rfind("INSERT INTO ", 0) == 0 || sql.rfind("SET IDENTITY_INSERT ", 0) == 0;
}

std::string shopConnection(const std::string& catalog) {
  return "Provider=SQLOLEDB.1;Password='Sa-Pw';Persist Security InFso=true;User ID='sa';Initial "
         "Catalog='" +
         catalog + "';Data Source='(local)';CONNect Timeout=30";
}

// Every fixture's page compiles and, submitted, creates the database, the login and the user and
// then executes the statements of the SQL script of the same file, in the same order.
TEST(AspPageInVbscript, EveryPageRunsTheStatementsOfTheScript) {
  for (const std::string name : {
           "real/queryTestV2000.mdb",
           "real/indexTestV2000.mdb",
           "real/indexTestV1997.mdb",
           "real/testV2000.mdb",
           "real/fixedNumericTestV2000.mdb",
           "real/DateTestDatabase.mdb",
           "real/emptyV2000.mdb",
           "synthetic/edge.mdb",
           "synthetic/edge2003.mdb",
       }) {
    SCOPED_TRACE(name);
    const std::string file = fixture(name);
    const PageRun page = runPage(file, Form{});
    const std::vector<Record>& ran = page.server;
    const testing::CliResult script =
        testing::runCli(wine().dir(), "script " + testing::shellQuote(file) + " --yes");
    ASSERT_EQ(script.code, 0) << script.err;
    std::vector<std::string> expected = scriptStatements(script.out);
    ASSERT_GE(expected.size(), 4u);
    expected.erase(expected.begin(), expected.begin() + 4);  // database, use, login and user

    ASSERT_GE(ran.size(), 6u);
    EXPECT_EQ(ran[0].kind, "OPEN");
    EXPECT_EQ(ran[0].text, shopConnection("Master"));
    EXPECT_EQ(ran[1].text, "Create Database [shop]");
    EXPECT_EQ(ran[2].kind, "CLOSE");
    EXPECT_EQ(ran[3].text, shopConnection("shop"));
    EXPECT_EQ(ran[4].text,
              "if not exists (select * from master.dbo.syslogins where loginname = N'shop_login') "
              "BEGIN exec sp_addlogin N'shop_login','Typed-Pw1','shop' End ");
    EXPECT_EQ(ran[5].text, "exec sp_adduser 'shop_login','shop_login','db_owner'");
    std::vector<std::string> body = executed(ran);
    body.erase(body.begin(), body.begin() + 3);
    ASSERT_EQ(body.size(), expected.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
      ASSERT_EQ(body[i], expected[i]) << "statement " << i;
    }
    EXPECT_NE(page.written.find("创建完成,数据已经导入"), std::string::npos) << page.written;
  }
}

// With the rows written into the page, each row's statement reaches the server as the script
// writes it on its line: texts with line breaks pass through VBScript's literals whole, and the
// report of an early date is a comment line of the page. (edge.mdb's texts do not fit the page's
// GB2312.)
TEST(AspPageInVbscript, InlineRowsReachTheServerAsTheScriptWritesThem) {
  const std::string file = fixture("real/DateTestDatabase.mdb");
  const PageRun page = runPage(file, Form{}, " --data-copy inline");
  const testing::CliResult script = testing::runCli(
      wine().dir(), "script " + testing::shellQuote(file) + " --yes --data-copy inline");
  ASSERT_EQ(script.code, 0) << script.err;
  // The script's statement lines of the data copy (a memo's line feeds stay inside its line).
  std::vector<std::string> expected;
  for (std::size_t at = 0; at < script.out.size();) {
    const std::size_t end = std::min(script.out.find("\r\n", at), script.out.size());
    const std::string line = script.out.substr(at, end - at);
    if (isDataCopy(line)) {
      expected.push_back(line);
    }
    at = end + 2;
  }
  std::vector<std::string> copies;
  for (const std::string& sql : executed(page.server)) {
    if (isDataCopy(sql)) {
      copies.push_back(sql);
    }
  }
  ASSERT_EQ(expected.size(), 6u);
  ASSERT_EQ(copies.size(), expected.size());
  for (std::size_t i = 0; i < copies.size(); ++i) {
    EXPECT_EQ(copies[i], expected[i]) << "statement " << i;
  }
}

// Choosing no data import runs every statement but the data copy.
TEST(AspPageInVbscript, NoDataImportSkipsTheDataCopy) {
  const std::string file = fixture("real/indexTestV1997.mdb");
  Form withData;
  Form without;
  without.dts = "0";
  const std::vector<std::string> all = executed(runPage(file, withData).server);
  const PageRun page = runPage(file, without);
  std::vector<std::string> expected;
  for (const std::string& sql : all) {
    if (!isDataCopy(sql)) {
      expected.push_back(sql);
    }
  }
  ASSERT_GT(all.size(), expected.size());
  EXPECT_EQ(executed(page.server), expected);
  const std::string& shown = page.written;
  EXPECT_NE(shown.find("创建完成<br>"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("数据已经导入"), std::string::npos) << shown;
}

// Hostile form values end up only inside bracketed names and quoted texts, and HTML-encoded in
// the answer; the login gets the password typed into the form, the one the answer shows.
TEST(AspPageInVbscript, FormValuesStayInsideTheirQuotes) {
  struct Case {
    Form form;
    std::string database;  // the value after the page's own filter (blanks and "'" removed)
    std::string login;
    std::string password;
  };
  Case cases[] = {
      {{"a]\tprint\t1--", "l]\tprint\t2--", "p]\tprint\t3--", "1"},
       "a]\tprint\t1--",
       "l]\tprint\t2--",
       "p]\tprint\t3--"},
      {{"o'k", "l'g", "p'w", "1"}, "ok", "lg", "pw"},
      {{"<script>x</script>", "<script>y</script>", "\"<script>z</script>", "0"},
       "<script>x</script>",
       "<script>y</script>",
       "\"<script>z</script>"},
  };
  const std::string file = fixture("real/indexTestV1997.mdb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    const PageRun page = runPage(file, c.form);
    const std::vector<Record>& ran = page.server;
    ASSERT_GE(ran.size(), 6u);
    const auto quoted = [](const std::string& text) { return doubleSingleQuotes(text); };
    EXPECT_EQ(ran[1].text, "Create Database " + bracket(c.database));
    EXPECT_EQ(ran[3].text, shopConnection(quoted(c.database)));
    EXPECT_EQ(ran[4].text,
              "if not exists (select * from master.dbo.syslogins where loginname = N'" +
                  quoted(c.login) + "') BEGIN exec sp_addlogin N'" + quoted(c.login) + "','" +
                  quoted(c.password) + "','" + quoted(c.database) + "' End ");
    EXPECT_EQ(ran[5].text,
              "exec sp_adduser '" + quoted(c.login) + "','" + quoted(c.login) + "','db_owner'");

    const std::string& shown = page.written;
    EXPECT_EQ(shown.find("<script"), std::string::npos) << shown;
    const auto html = [](std::string text) {
      std::string out;
      for (char ch : text) {
        out += ch == '<'   ? "&lt;"
               : ch == '>' ? "&gt;"
               : ch == '"' ? "&quot;&quot;"
                           : std::string(1, ch);
      }
      return out;
    };
    EXPECT_NE(shown.find("Initial Catalog='" + html(c.database) + "';User ID='" + html(c.login) +
                         "';Password='" + html(c.password) + "';"),
              std::string::npos)
        << shown;
  }
}

// The page's quoting functions themselves, for what the form's filter never lets through.
TEST(AspPageInVbscript, QuotingFunctionsDoubleTheirQuotes) {
  const fs::path out = wine().dir() / "functions.asp";
  const testing::CliResult cli =
      testing::runCli(wine().dir(), "asp " + testing::shellQuote(fixture("real/emptyV2000.mdb")) +
                                        " --yes -o " + testing::shellQuote(out.string()));
  ASSERT_EQ(cli.code, 0) << cli.err;
  std::string script = pageScript(testing::readFile(out), {});
  script +=
      "record \"NAME\", bracketName(\"a]]b]\")\r\n"
      "record \"TEXT\", quoteText(\"o'k''\")\r\n"
      "record \"SHOWN\", shownValue(\"a'\"\"<b>&\")\r\n";
  const std::vector<Record> ran = records(wine().run(script));
  ASSERT_GE(ran.size(), 3u);
  EXPECT_EQ(ran[ran.size() - 3].text, "[a]]]]b]]]");
  EXPECT_EQ(ran[ran.size() - 2].text, "o''k''''");
  EXPECT_EQ(ran.back().text, "a''&quot;&quot;&lt;b&gt;&amp;");
}

}  // namespace
}  // namespace lumbrel
