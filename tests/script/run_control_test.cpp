/*
 * Tests the checks and clean-up that turn a RunRequest into RunSettings before a run: when a tick
 * box counts, removal of quotes and blanks, defaults derived from the source file name, the output
 * extension for each mode, and the order in which prepareRun refuses a request. Most tests start
 * from complete() and change one field, so the outcome or message they see comes from that change.
 * prepareRun writes into the RunSettings it is given and reports through a RecordingView, whose
 * recorded messages and icons the tests compare.
 */
#include "script/run_control.h"

#include <gtest/gtest.h>

#include <string>

#include "support/recording_view.h"

namespace lumbrel {
namespace {

using namespace std::string_literals;
using testing::RecordingView;

// Builds a request that prepareRun accepts in the given mode, with the tick boxes left at
// RunRequest's defaults; the refusal cases below depend on those defaults passing the tables
// check.
RunRequest complete(ExecMode mode = ExecMode::Script) {
  RunRequest req;
  req.mode = mode;
  req.sourcePath = "D:\\data\\shop.mdb";
  req.databaseName = "shop";
  req.loginName = "shop_login";
  req.loginPassword = "secret";
  return req;
}

// A box counts only when it is both enabled and ticked, so a ticked but disabled box is off, as
// the "tables ticked but disabled" refusal below also shows.
TEST(ChkCreateIds, OnlyEnabledAndTickedCounts) {
  EXPECT_TRUE(ChkCreateIds({.enabled = true, .ticked = true}));
  EXPECT_FALSE(ChkCreateIds({.enabled = false, .ticked = true}));
  EXPECT_FALSE(ChkCreateIds({.enabled = true, .ticked = false}));
  EXPECT_FALSE(ChkCreateIds({.enabled = false, .ticked = false}));
}

// questStr removes single quotes, double quotes, NUL characters and spaces, and leaves tabs, other
// punctuation and multibyte text alone: "'' ' '" loses four quotes and two spaces and becomes
// empty, while "a\tb" is unchanged.
TEST(QuestStr, RemovesQuotesNulsAndBlanksInPlace) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"o'brien", "obrien"}, {"my db", "mydb"}, {"  ", ""},       {"a\0b"s, "ab"},
      {"'' ' '", ""},        {"客 户", "客户"}, {"a\tb", "a\tb"}, {"R&D", "R&D"},
  };
  for (const auto& c : cases) {
    // A copy, so the second check can show that the cleaned text is stored back in the argument as
    // well as returned.
    std::string s = c.in;
    EXPECT_EQ(questStr(s), c.out) << c.in;
    EXPECT_EQ(s, c.out) << "stored back: " << c.in;
  }
}

// Script and Asp requests can be submitted without an sa password, and a Direct request only once
// one is set; Set_SubmitStats is true for the Direct request that lacks it and false for a
// complete Asp request.
TEST(SubmitStats, NeedsTheSaPasswordOnlyInDirectMode) {
  RunRequest req = complete(ExecMode::Script);
  EXPECT_TRUE(SubmitStats(req));
  req.mode = ExecMode::Asp;
  EXPECT_TRUE(SubmitStats(req));
  req.mode = ExecMode::Direct;
  EXPECT_FALSE(SubmitStats(req));
  EXPECT_TRUE(Set_SubmitStats(req));
  req.saPassword = "x";
  EXPECT_TRUE(SubmitStats(req));

  // Each required field is cleared through a pointer to member; the emptiness check looks at the
  // raw text, so "   " counts as filled in even though questStr would clean it to nothing.
  for (auto field :
       {&RunRequest::databaseName, &RunRequest::loginName, &RunRequest::loginPassword}) {
    RunRequest missing = complete();
    missing.*field = "";
    EXPECT_FALSE(SubmitStats(missing));
    missing.*field = "   ";  // blanks count as filled in
    EXPECT_TRUE(SubmitStats(missing));
  }
  EXPECT_FALSE(Set_SubmitStats(complete(ExecMode::Asp)));
}

// fileStem takes the text after whichever comes last, a slash or a backslash, up to the first dot:
// "shop.v2.mdb" gives "shop", and ".hidden.mdb" gives "" because the dot comes first.
// defaultDatabaseName also drops characters such as parentheses and blanks: "Sales(2004)" becomes
// "Sales2004".
TEST(FileNames, StemAndDefaultsFollowTheLastSlashOrBackslash) {
  struct Case {
    std::string path, stem, database;
  };
  const Case cases[] = {
      {"D:\\data\\shop.v2.mdb", "shop", "shop"},
      {"/data/shop.v2.mdb", "shop", "shop"},
      {"/data\\mixed/shop.mdb", "shop", "shop"},
      {"D:\\data/x\\nodot", "nodot", "nodot"},
      {"C:\\x\\Sales(2004).mdb", "Sales(2004)", "Sales2004"},
      {"D:\\data\\my shop.mdb", "my shop", "myshop"},
      {"/data/", "", ""},
      {"/data/.hidden.mdb", "", ""},
      {"shop.mdb", "shop", "shop"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileStem(c.path), c.stem) << c.path;
    EXPECT_EQ(defaultDatabaseName(c.path), c.database) << c.path;
  }
  EXPECT_EQ(defaultLoginName("Sales2004"), "Sales2004_login");
  EXPECT_EQ(OutputExtFor(ExecMode::Script), ".Sql");
  EXPECT_EQ(OutputExtFor(ExecMode::Asp), ".Asp");
  EXPECT_EQ(OutputExtFor(ExecMode::Direct), ".Txt");
}

// Names and the login password lose every quote and blank (" p'w " becomes "pw"), while the sa
// password is only trimmed ("  sa pw  " becomes "sa pw"). Check2, disabled, turns keys off and
// Check5, unticked, turns unicode off; the untouched boxes leave tables, data and views on.
TEST(PrepareRun, WritesCleanedSettings) {
  RunRequest req = complete(ExecMode::Asp);
  req.sourcePath = "D:\\my data\\o'shop.mdb";
  req.databaseName = "my db";
  req.loginName = "o'brien";
  req.loginPassword = " p'w ";
  req.saPassword = "  sa pw  ";
  req.serverPath = "E:\\srv\\shop.mdb";
  req.Check2 = {.enabled = false, .ticked = true};
  req.Check5 = {.enabled = true, .ticked = false};
  RunSettings settings;
  RecordingView view;
  ASSERT_EQ(prepareRun(req, settings, view), PrepareResult::Ready);
  // The path stays as chosen: it is opened, not written into SQL unescaped.
  EXPECT_EQ(settings.SourcePath, "D:\\my data\\o'shop.mdb");
  EXPECT_EQ(settings.RunExec, ExecMode::Asp);
  EXPECT_EQ(settings.OutputExt, ".Asp");
  EXPECT_EQ(settings.NewDatabaseName, "mydb");
  EXPECT_EQ(settings.NewLoginName, "obrien");
  EXPECT_EQ(settings.NewLoginPassword, "pw");
  EXPECT_EQ(settings.SaPassword, "sa pw");
  EXPECT_EQ(settings.ServerPath, "E:\\srv\\shop.mdb");
  EXPECT_TRUE(settings.tables);
  EXPECT_FALSE(settings.keys);
  EXPECT_TRUE(settings.data);
  EXPECT_TRUE(settings.views);
  EXPECT_FALSE(settings.unicode);
  EXPECT_TRUE(view.messages.empty());
}

// An unset mode leaves RunExec and OutputExt as they were, so prepareRun overwrites them only when
// a mode is chosen.
TEST(PrepareRun, NoModeSelectedKeepsThePreviousMode) {
  RunSettings settings;
  settings.RunExec = ExecMode::Direct;
  settings.OutputExt = ".Txt";
  RunRequest req = complete();
  req.mode.reset();
  RecordingView view;
  ASSERT_EQ(prepareRun(req, settings, view), PrepareResult::Ready);
  EXPECT_EQ(settings.RunExec, ExecMode::Direct);
  EXPECT_EQ(settings.OutputExt, ".Txt");
}

// A name of blanks passes the filled-in check but cleans to empty, so prepareRun falls back to the
// name derived from the file: "my shop's.mdb" becomes "myshops".
TEST(PrepareRun, DerivesTheDatabaseNameFromTheFile) {
  struct Case {
    std::string path, name;
  };
  const Case cases[] = {
      {"D:\\data\\shop.v2.mdb", "shop"},
      {"/home/u/shop.v2.mdb", "shop"},
      {"/home/u/nodot", "nodot"},
      {"/home/u/my shop's.mdb", "myshops"},
  };
  for (const auto& c : cases) {
    RunRequest req = complete();
    req.sourcePath = c.path;
    req.databaseName = "   ";  // counts as filled in, then cleaned to nothing
    RunSettings settings;
    RecordingView view;
    ASSERT_EQ(prepareRun(req, settings, view), PrepareResult::Ready) << c.path;
    EXPECT_EQ(settings.NewDatabaseName, c.name) << c.path;
  }
}

// Each case expects exactly one message, from the first check that fails. A login of "sa" in any
// case or spacing, compared after blanks are removed, and system database names, compared after
// cleaning (the message shows "Northwind" for "North wind"), give an exclamation. A CR or LF in
// the name, login, password or derived name is refused too. An empty or blank source gives
// NoSource with no message.
TEST(PrepareRun, RefusesWithTheMessagesInTheirOrder) {
  struct Case {
    const char* what;
    void (*change)(RunRequest&);
    PrepareResult result;
    std::string message;
    MessageIcon icon;
  };
  const Case cases[] = {
      {"no tables", [](RunRequest& r) { r.Check1.ticked = false; }, PrepareResult::Refused,
       kNeedTablesMessage, MessageIcon::Information},
      {"tables ticked but disabled", [](RunRequest& r) { r.Check1.enabled = false; },
       PrepareResult::Refused, kNeedTablesMessage, MessageIcon::Information},
      {"login SA", [](RunRequest& r) { r.loginName = "SA"; }, PrepareResult::Refused,
       kLoginSaMessage, MessageIcon::Exclamation},
      {"login s a", [](RunRequest& r) { r.loginName = "s a"; }, PrepareResult::Refused,
       kLoginSaMessage, MessageIcon::Exclamation},
      {"login before database",
       [](RunRequest& r) {
         // Both faults at once: the login message wins, so the login is checked before the
         // database name.
         r.loginName = "sa";
         r.databaseName = "master";
       },
       PrepareResult::Refused, kLoginSaMessage, MessageIcon::Exclamation},
      {"Master", [](RunRequest& r) { r.databaseName = "Master"; }, PrepareResult::Refused,
       "Master是系统库不能被使用", MessageIcon::Exclamation},
      {"TEMPDB", [](RunRequest& r) { r.databaseName = "TEMPDB"; }, PrepareResult::Refused,
       "TEMPDB是系统库不能被使用", MessageIcon::Exclamation},
      {"North wind", [](RunRequest& r) { r.databaseName = "North wind"; }, PrepareResult::Refused,
       "Northwind是系统库不能被使用", MessageIcon::Exclamation},
      {"derived msdb",
       [](RunRequest& r) {
         // The blank name falls back to the file stem "msdb", and a derived name is checked like a
         // typed one.
         r.databaseName = " ";
         r.sourcePath = "/x/msdb.mdb";
       },
       PrepareResult::Refused, "msdb是系统库不能被使用", MessageIcon::Exclamation},
      {"system name even without a source",
       [](RunRequest& r) {
         // The system-name message comes instead of NoSource, so the name check runs before the
         // source check.
         r.sourcePath = "";
         r.databaseName = "pubs";
       },
       PrepareResult::Refused, "pubs是系统库不能被使用", MessageIcon::Exclamation},
      {"line break in a name", [](RunRequest& r) { r.databaseName = "a\r\nDROP"; },
       PrepareResult::Refused, kLineBreakMessage, MessageIcon::Exclamation},
      {"line break in the login", [](RunRequest& r) { r.loginName = "shop\nDROP"; },
       PrepareResult::Refused, kLineBreakMessage, MessageIcon::Exclamation},
      {"carriage return in the password", [](RunRequest& r) { r.loginPassword = "pw\rgo"; },
       PrepareResult::Refused, kLineBreakMessage, MessageIcon::Exclamation},
      {"line break in a derived name",
       [](RunRequest& r) {
         r.databaseName = "";
         r.sourcePath = "/x/a\nb.mdb";
       },
       PrepareResult::Refused, kLineBreakMessage, MessageIcon::Exclamation},
      {"empty source", [](RunRequest& r) { r.sourcePath = ""; }, PrepareResult::NoSource, "",
       MessageIcon::None},
      {"source of blanks", [](RunRequest& r) { r.sourcePath = "  "; }, PrepareResult::NoSource, "",
       MessageIcon::None},
  };
  for (const auto& c : cases) {
    RunRequest req = complete();
    c.change(req);
    RunSettings settings;
    RecordingView view;
    EXPECT_EQ(prepareRun(req, settings, view), c.result) << c.what;
    // The silent NoSource cases must leave the view with no message at all.
    if (c.message.empty()) {
      EXPECT_TRUE(view.messages.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(view.messages.size(), 1u) << c.what;
    EXPECT_EQ(view.messages[0], c.message) << c.what;
    EXPECT_EQ(view.messageIcons[0], c.icon) << c.what;
  }
}

// System names match only as whole names, so a prefix, a suffix or a near spelling is accepted.
TEST(PrepareRun, AcceptsNamesThatOnlyResembleSystemNames) {
  for (const char* name : {"master1", "mastr", "tempdb_x", "modelo"}) {
    RunRequest req = complete();
    req.databaseName = name;
    RunSettings settings;
    RecordingView view;
    EXPECT_EQ(prepareRun(req, settings, view), PrepareResult::Ready) << name;
  }
}

}  // namespace
}  // namespace lumbrel
