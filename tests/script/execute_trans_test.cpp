/*
 * Tests ExecuteTrans, which checks a RunRequest, fills RunSettings, opens the source file, runs
 * the generators and reports through a RecordingView, using the target connection it is given only
 * in direct mode. The cases cover a finished script run, a file that fails to open, requests
 * refused before any opening, .accdb files refused only when the server would copy their data, and
 * a direct run on a given connection.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "script/run_control.h"
#include "support/fixture_path.h"
#include "support/recording_connection.h"
#include "support/recording_view.h"

namespace lumbrel {
namespace {

using testing::RecordingConnection;
using testing::RecordingView;

using testing::fixture;

RunRequest requestFor(const std::string& path, ExecMode mode = ExecMode::Script) {
  RunRequest req;
  req.mode = mode;
  req.sourcePath = path;
  req.databaseName = " ";  // derived from the file name
  req.loginName = "shop_login";
  req.loginPassword = "secret";
  return req;
}

// A finished script run's log must begin with the Create Database batch for the derived name, and
// the proposed save name is the source path with ".Sql" appended.
TEST(ExecuteTrans, RunsTheDriverOverTheOpenedFile) {
  RunSettings settings;
  RecordingView view;
  const std::string path = fixture("real/nwind.mdb");
  ASSERT_EQ(ExecuteTrans(requestFor(path), settings, view, nullptr), RunOutcome::Done);
  EXPECT_EQ(settings.NewDatabaseName, "nwind");
  EXPECT_EQ(view.logText.rfind("Create Database [nwind]\r\n go\r\n", 0), 0u);
  EXPECT_EQ(view.status, path + "的SQL脚本编写完成");
  EXPECT_EQ(view.proposedFileName, path + ".Sql");
}

// The failure comes back as one message box without an icon; an empty height list and a hidden
// save button show that no generation started.
TEST(ExecuteTrans, OpenFailureIsShownAndTheDriverNotCalled) {
  // The path is opened as chosen: blanks and quotes are not removed from it first.
  const std::string path = "/nonexistent folder/o'shop.mdb";
  RunSettings settings;
  RecordingView view;
  EXPECT_EQ(ExecuteTrans(requestFor(path), settings, view, nullptr), RunOutcome::OpenFailed);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].rfind("数据库打开失败,错误为:", 0), 0u) << view.messages[0];
  EXPECT_EQ(view.messageIcons[0], MessageIcon::None);
  EXPECT_EQ(settings.SourcePath, path);
  EXPECT_TRUE(view.heights.empty()) << "no run took place";
  EXPECT_FALSE(view.saveVisible);
}

// Both paths do not exist, so a Refused or NoSource outcome rather than OpenFailed shows that
// these checks run before the file is opened; an empty source path ends the run with no message at
// all.
TEST(ExecuteTrans, RefusalsNeverOpenTheFile) {
  RunRequest req = requestFor("/nonexistent/shop.mdb");
  req.loginName = "sa";
  RunSettings settings;
  RecordingView view;
  EXPECT_EQ(ExecuteTrans(req, settings, view, nullptr), RunOutcome::Refused);
  EXPECT_EQ(view.messages, (std::vector<std::string>{"login名不能使用sa"}));

  req = requestFor("");
  RecordingView quiet;
  EXPECT_EQ(ExecuteTrans(req, settings, quiet, nullptr), RunOutcome::NoSource);
  EXPECT_TRUE(quiet.messages.empty());
}

// The window's runs of an Access 2007 file: the script and page modes, whose data copy SQL Server
// does through Jet, refuse it while the data box is ticked, with the same message box as a file
// that cannot be opened; without data, or with the rows written in, the run reads it.
TEST(ExecuteTrans, AccdbIsRefusedOnlyWhereTheServerCopiesTheData) {
  const std::string path = fixture("real/ASampleDatabase.accdb");
  struct Case {
    ExecMode mode;
    bool data;
    std::optional<DataCopy> copy;
    RunOutcome outcome;
  };
  const Case cases[] = {
      {ExecMode::Script, true, std::nullopt, RunOutcome::OpenFailed},
      {ExecMode::Asp, true, DataCopy::Server, RunOutcome::OpenFailed},
      {ExecMode::Script, false, std::nullopt, RunOutcome::Done},
      {ExecMode::Asp, false, DataCopy::Server, RunOutcome::Done},
      {ExecMode::Script, true, DataCopy::Rows, RunOutcome::Done},
  };
  for (const Case& c : cases) {
    // The trace names the case by its position in the array, found by pointer difference.
    SCOPED_TRACE(static_cast<int>(&c - cases));
    RunRequest req = requestFor(path, c.mode);
    req.Check3.ticked = c.data;
    req.dataCopy = c.copy;
    RunSettings settings;
    RecordingView view;
    EXPECT_EQ(ExecuteTrans(req, settings, view, nullptr), c.outcome);
    if (c.outcome == RunOutcome::OpenFailed) {
      EXPECT_EQ(view.messages,
                std::vector<std::string>{
                    "数据库打开失败,错误为:文件 \"" + path +
                    "\" 是 Access 2007 及以后版本的 .accdb 数据库,而由 SQL Server 打开文件导入数据"
                    "(OPENDATASOURCE)所用的 Jet 提供程序只能读取 Access 97 至 2003 的 .mdb 文件;"
                    "请改由本工具读取数据行(直接导入 SQL 服务器,或命令行的 --data-copy inline),"
                    "或在 Access 中把它另存为 Access 2002-2003 格式(.mdb)后再试。"});
      EXPECT_FALSE(view.saveVisible);
      continue;
    }
    EXPECT_TRUE(view.messages.empty());
    EXPECT_NE(view.logText.find("CREATE TABLE [dbo].[Asset Items] ("), std::string::npos);
    EXPECT_EQ(view.logText.find("OPENDATASOURCE"), std::string::npos);
    // Row values appear as INSERT ... VALUES only when the rows are copied into the script; no
    // case writes OPENDATASOURCE, since the failing ones stop before any output.
    EXPECT_EQ(view.logText.find(") VALUES (N'30050',") != std::string::npos,
              c.copy == DataCopy::Rows);
    EXPECT_EQ(view.proposedFileName, path + (c.mode == ExecMode::Script ? ".Sql" : ".Asp"));
  }
}

// The sa password is trimmed of surrounding blanks, so "  sa pw " reaches the connection as "sa
// pw"; the run opens Master as sa first and closes the connection last.
TEST(ExecuteTrans, DirectModeRunsOnTheGivenConnection) {
  RunRequest req = requestFor(fixture("real/emptyV2000.mdb"), ExecMode::Direct);
  req.saPassword = "  sa pw ";
  RunSettings settings;
  RecordingView view;
  RecordingConnection target;
  ASSERT_EQ(ExecuteTrans(req, settings, view, &target), RunOutcome::Done);
  EXPECT_EQ(target.events.front(), "open Master as sa");
  EXPECT_EQ(target.lastPassword, "sa pw");
  EXPECT_EQ(target.events.back(), "close");
  EXPECT_NE(view.logText.find("导入SQL服务器完成"), std::string::npos);
}

}  // namespace
}  // namespace lumbrel
