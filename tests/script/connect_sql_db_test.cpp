/*
 * Checks that ConnectSQLDB opens the recording connection under the given database and user and
 * returns a status line naming the database, and that a failed open comes back as a TargetError
 * carrying the connection's failure text.
 */
#include "script/connect_sql_db.h"

#include <gtest/gtest.h>

#include "support/recording_connection.h"

namespace lumbrel {
namespace {

using testing::RecordingConnection;

TEST(ConnectSQLDB, OpensAndReturnsTheStatusText) {
  RecordingConnection target;
  EXPECT_EQ(ConnectSQLDB(target, "Master", "sa", "pw;x"), "连接SQL数据库Master\r\n");
  EXPECT_EQ(ConnectSQLDB(target, "shop", "sa", "pw;x"), "连接SQL数据库shop\r\n");
  disConnectSQLDB(target);
  EXPECT_EQ(target.events,
            (std::vector<std::string>{"open Master as sa", "open shop as sa", "close"}));
  // The semicolon in the password checks that it reaches the connection exactly as given.
  EXPECT_EQ(target.lastPassword, "pw;x");
  EXPECT_FALSE(target.isOpen);
}

TEST(ConnectSQLDB, PassesAFailedOpenOn) {
  RecordingConnection target;
  target.failOpen = true;
  target.openFailure = "登录失败";
  try {
    ConnectSQLDB(target, "Master", "sa", "secret");
    // Reached only if ConnectSQLDB returned normally, which would make the test fail.
    FAIL() << "the open should fail";
  } catch (const TargetError& e) {
    EXPECT_STREQ(e.what(), "登录失败");
  }
}

}  // namespace
}  // namespace lumbrel
