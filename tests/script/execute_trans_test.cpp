#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
