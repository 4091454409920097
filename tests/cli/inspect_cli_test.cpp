/*
 * GoogleTest cases that run lumbrel-cli inspect as a separate process through the shell. Stdout
 * and stderr are redirected into files in a per-test temporary folder, read back and the folder
 * removed. Stdout is parsed as JSON, and the catalogue of several fixture databases is checked
 * field by field: tables, columns, indexes, foreign keys and views. The missing-file case checks
 * the exit code and the message on stderr instead.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/fixture_path.h"

namespace {

namespace fs = std::filesystem;

// Stays -1 when the process did not end through a normal exit, for example when a signal killed
// it.
struct CliRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& path) {
  // Binary mode keeps CR LF bytes exactly as the CLI wrote them.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs lumbrel-cli with the arguments (each single-quoted for the shell).
CliRun runCli(const std::vector<std::string>& args) {
  // The folder is named after the running test, so cases never share capture files.
  const fs::path dir =
      fs::temp_directory_path() /
      ("lumbrel-cli-" +
       std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  fs::create_directories(dir);
  std::string command = std::string("'") + LUMBREL_CLI_PATH + "'";
  for (const std::string& a : args) {
    command += " '" + a + "'";
  }
  command += " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
  // std::system returns a wait status; WIFEXITED and WEXITSTATUS take the exit code out of it.
  const int status = std::system(command.c_str());
  CliRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = slurp(dir / "out");
  run.err = slurp(dir / "err");
  fs::remove_all(dir);
  return run;
}

TEST(InspectCommand, PrintsTheCatalogueAsJson) {
  const std::string path = lumbrel::testing::fixture("synthetic/edge.mdb");
  const CliRun run = runCli({"inspect", path});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["file"], path);
  EXPECT_EQ(doc["format"], "Jet4");
  // edge.mdb yields thirteen tables in catalogue order; Orders is the eleventh, index 10.
  ASSERT_EQ(doc["tables"].size(), 13u);
  const nlohmann::json& orders = doc["tables"][10];
  EXPECT_EQ(orders["name"], "Orders");
  EXPECT_EQ(orders["recorded_rows"], 6);  // as npm's mdb-reader reads the definition's count
  const nlohmann::json& customer = orders["columns"][2];
  // The array is zero-based and the ordinal one-based, so columns[2] has ordinal 3. The default
  // keeps its quotes as part of the text.
  EXPECT_EQ(customer, nlohmann::json::parse(R"({"name": "Customer", "ordinal": 3,
      "data_type": 130, "max_length": 50, "default": "\"new\"", "nullable": true,
      "auto_increment": false, "increment": 1, "long_binary": false, "precision": 0,
      "scale": 0, "fixed_length": false, "early_dates": 0})"));
  // A column without a default is serialised as JSON null, not as an empty string.
  EXPECT_TRUE(orders["columns"][5]["default"].is_null());
  // Index columns keep their key order and each one's direction; Created is descending.
  EXPECT_EQ(orders["indexes"][0], nlohmann::json::parse(R"({"name": "CustIdx", "unique": true,
      "primary_key": false, "foreign_key": false, "columns": [
      {"name": "Customer", "descending": false}, {"name": "Created", "descending": true}]})"));
  EXPECT_EQ(doc["foreign_keys"][2], nlohmann::json::parse(R"({"fk_table": "Orders",
      "fk_name": "CustomersOrders", "fk_column": "CustomerID", "pk_table": "Customers",
      "pk_column": "ID", "update_rule": "CASCADE", "delete_rule": "NO ACTION",
      "pk_name": "PrimaryKey"})"));
  // A non-ASCII table name comes through as UTF-8 text in the JSON.
  EXPECT_EQ(doc["tables"][12]["name"], "客户");
  EXPECT_TRUE(doc["views"].is_array());
}

TEST(InspectCommand, ViewsInTheDocument) {
  const CliRun run = runCli({"inspect", lumbrel::testing::fixture("real/queryTestV2000.mdb")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  // The query file yields exactly one view, whose columns are listed as table-qualified names.
  ASSERT_EQ(doc["views"].size(), 1u);
  EXPECT_EQ(doc["views"][0]["name"], "SelectQuery");
  EXPECT_EQ(doc["views"][0]["columns"][0], "Table1.col1");
}

TEST(InspectCommand, BadInputEndsWithExitCodeOneAndAMessage) {
  // A name under the temporary folder that the test expects not to exist.
  const std::string missing = (fs::temp_directory_path() / "lumbrel-no-such.mdb").string();
  const CliRun run = runCli({"inspect", missing});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  // The message on stderr names the path, and stdout stays empty.
  EXPECT_NE(run.err.find(missing), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("不存在"), std::string::npos) << run.err;
}

// An Access 2007 file's catalogue, which reading it needs no Jet: its format says so.
TEST(InspectCommand, AccdbIsInspected) {
  const CliRun accdb = runCli({"inspect", lumbrel::testing::fixture("real/ASampleDatabase.accdb")});
  ASSERT_EQ(accdb.exit_code, 0) << accdb.err;
  const auto doc = nlohmann::json::parse(accdb.out);
  // A .accdb file reports the ACE format and is still fully catalogued.
  EXPECT_EQ(doc["format"], "ACE");
  ASSERT_EQ(doc["tables"].size(), 1U);
  EXPECT_EQ(doc["tables"][0]["name"], "Asset Items");
  EXPECT_EQ(doc["tables"][0]["columns"].size(), 13U);
}

}  // namespace
