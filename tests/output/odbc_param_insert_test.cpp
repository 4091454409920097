#include "output/odbc_param_insert.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "output/odbc_connection.h"
#include "support/row_builders.h"
#include "support/tds_peer.h"

namespace lumbrel {
namespace {

using lumbrel::testing::TdsPeer;
using nlohmann::json;

OdbcSettings settingsFor(const TdsPeer& peer) {
  OdbcSettings settings;
  settings.server = parseServerAddress(peer.address());
  settings.loginTimeout = 10;
  return settings;
}

// The connection's loads take the parameter arrays while it lives.
class ParameterPath {
 public:
  ParameterPath() { setenv(kRowPathVariable, "params", 1); }
  ~ParameterPath() { unsetenv(kRowPathVariable); }
  ParameterPath(const ParameterPath&) = delete;
  ParameterPath& operator=(const ParameterPath&) = delete;
};

using testing::column;
using testing::real;
using testing::text;
using testing::whole;

// [id] identity, [name] nvarchar(50), [note] ntext, [blob] image, [at] datetime, [amount] money.
Table sampleTable() {
  Table table;
  table.name = "T";
  Column id = column("id", oledb::kInteger);
  id.auto_increment = true;
  Column blob = column("blob", oledb::kBinary);
  blob.long_binary = true;
  table.columns = {id,   column("name", oledb::kWChar, 50), column("note", oledb::kWChar),
                   blob, column("at", oledb::kDate),        column("amount", oledb::kCurrency)};
  return table;
}

constexpr const char* kSampleDdl =
    "CREATE TABLE [dbo].[T] (\r\n    [id] integer IDENTITY (1,1) not null,\r\n"
    "   [name] nvarchar(50) null,\r\n   [note] ntext null,\r\n   [blob] image null,\r\n"
    "   [at] datetime null,\r\n   [amount] money null \r\n  ) ON [Primary]";

// Rows numbered `id`: the number in every column that holds one, a millisecond time of day.
Row sampleRow(std::int64_t id) {
  // Jet day 40000 is 2009-07-06; 12:34:56.789 of it.
  const double at = 40000.0 + (((12 * 60 + 34) * 60 + 56) * 1000 + 789) / 86'400'000.0;
  return {whole(Value::Kind::Integer, id),
          text(Value::Kind::Text, "名 " + std::to_string(id)),
          text(Value::Kind::Text, "note " + std::to_string(id)),
          text(Value::Kind::Binary, std::string("\x00\x01", 2) + std::to_string(id)),
          real(Value::Kind::Date, at),
          whole(Value::Kind::Currency, id * 10'000 + 5)};
}

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c / 16];
    out += kDigits[c % 16];
  }
  return out;
}

json receivedSample(std::int64_t id) {
  const std::string n = std::to_string(id);
  return {id,
          "名 " + n,
          "note " + n,
          hex(std::string("\x00\x01", 2) + n),
          "2009-07-06 12:34:56.790",
          std::to_string(id) + ".0005"};
}

// Rows past one array of parameter sets, and rows with a value longer than its slot in the
// array, arrive whole, exact and in order; each commit says how many rows the server took; the
// identity values are kept, with identity insert switched on first.
TEST(OdbcParamInsertTest, RowsArriveExactAcrossArraysAndLongValuesGoAlone) {
  const ParameterPath path;
  TdsPeer peer;
  OdbcConnection connection(settingsFor(peer));
  connection.open("", "sa", TdsPeer::kPassword);
  connection.execute(kSampleDdl);
  const Table table = sampleTable();

  std::string memo;
  for (int i = 0; i < 8890; ++i) {
    memo += static_cast<char>('a' + i % 26);
  }
  const std::string ole(5000, '\0');
  // Row 7 holds the long memo, row 8 the long OLE value, row 9 NULLs, row 11 empty values, and
  // the rows fill more than an array.
  const std::int64_t rows = static_cast<std::int64_t>(kParameterSetRows) + 20;
  std::vector<json> expected;
  auto load = connection.beginLoad(table, /*keepIdentity=*/true);
  std::int64_t firstCommit = 0;
  for (std::int64_t id = 1; id <= rows; ++id) {
    Row row = sampleRow(id);
    json received = receivedSample(id);
    if (id == 7) {
      row[2] = text(Value::Kind::Text, memo);
      received[2] = memo;
    } else if (id == 8) {
      row[3] = text(Value::Kind::Binary, ole);
      received[3] = hex(ole);
    } else if (id == 9) {
      row = {whole(Value::Kind::Integer, id), Value{}, Value{}, Value{}, Value{}, Value{}};
      received = {id, nullptr, nullptr, nullptr, nullptr, nullptr};
    } else if (id == 11) {
      // Empty texts and bytes stay empty, not NULL.
      row[1] = text(Value::Kind::Text, "");
      row[2] = text(Value::Kind::Text, "");
      row[3] = text(Value::Kind::Binary, "");
      received[1] = received[2] = received[3] = "";
    }
    load->addRow(row);
    expected.push_back(received);
    if (id == 10) {
      firstCommit = load->commit();
    }
  }
  EXPECT_EQ(firstCommit, 10);
  EXPECT_EQ(load->finish(), rows - 10);
  load.reset();
  EXPECT_EQ(connection.countRows("T"), rows);

  const auto received = peer.receivedRows("T");
  ASSERT_EQ(received.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(received[i], expected[i]) << "row " << i + 1;
  }
  // Every row came as an execution of the prepared INSERT, not as a statement or in bulk, and
  // identity insert was on before the first.
  std::size_t executed = 0;
  std::optional<std::size_t> identityOn;
  std::optional<std::size_t> firstRow;
  const auto records = peer.records();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const json& r = records[i];
    EXPECT_FALSE(r.contains("bulk"));
    if (r.contains("insert")) {
      executed += r.contains("rpc") ? 1 : 0;
      firstRow = firstRow.value_or(i);
    }
    if (r.contains("sql") && r["sql"] == "SET IDENTITY_INSERT [dbo].[T] ON") {
      identityOn = i;
    }
  }
  EXPECT_EQ(executed, expected.size());
  ASSERT_TRUE(identityOn && firstRow);
  EXPECT_LT(*identityOn, *firstRow);
  EXPECT_TRUE(peer.protocolErrors().empty());
}

// A peer in its fast mode (the benchmarks') walks every value the executions carry, long ones,
// NULLs and all, and counts the rows without keeping them.
TEST(OdbcParamInsertTest, FastPeerCountsEveryExecutedRow) {
  const ParameterPath path;
  lumbrel::testing::TdsPeerOptions options;
  options.fast = true;
  TdsPeer peer(options);
  OdbcConnection connection(settingsFor(peer));
  connection.open("", "sa", TdsPeer::kPassword);
  connection.execute(kSampleDdl);
  const Table table = sampleTable();
  auto load = connection.beginLoad(table, true);
  const std::int64_t rows = 30;
  for (std::int64_t id = 1; id <= rows; ++id) {
    Row row = sampleRow(id);
    if (id % 3 == 0) {
      row = {whole(Value::Kind::Integer, id), Value{}, Value{}, Value{}, Value{}, Value{}};
    } else if (id == 11) {
      row[2] = text(Value::Kind::Text, "");
      row[3] = text(Value::Kind::Binary, "");
    } else if (id == 10) {
      row[2] = text(Value::Kind::Text, std::string(400, 'm'));  // 800 bytes: in the array
    }
    load->addRow(row);
  }
  EXPECT_EQ(load->finish(), rows);
  load.reset();
  EXPECT_EQ(connection.countRows("T"), rows);
  EXPECT_TRUE(peer.receivedRows("T").empty());
  EXPECT_TRUE(peer.protocolErrors().empty());
}

// The server refusing a row ends the load with its text, whether the row went in an array of
// several sets (the driver then marks the set, and the call only warns) or alone.
TEST(OdbcParamInsertTest, ServerRefusingARowIsATargetErrorWithItsText) {
  struct Case {
    const char* name;
    std::int64_t rows;
  };
  for (const Case& c : {Case{"in an array", 3}, Case{"alone", 1}}) {
    SCOPED_TRACE(c.name);
    const ParameterPath path;
    lumbrel::testing::TdsPeerOptions options;
    options.fails.push_back(
        {R"(^INSERT INTO \[dbo\]\.\[T\])", 8152, "String or binary data would be truncated.", 1});
    TdsPeer peer(options);
    OdbcConnection connection(settingsFor(peer));
    connection.open("", "sa", TdsPeer::kPassword);
    connection.execute(kSampleDdl);
    const Table table = sampleTable();
    auto load = connection.beginLoad(table, false);
    for (std::int64_t id = 1; id <= c.rows; ++id) {
      load->addRow(sampleRow(id));
    }
    try {
      load->commit();
      FAIL() << "the refused row was taken for committed";
    } catch (const TargetError& e) {
      EXPECT_NE(std::string(e.what()).find("String or binary data would be truncated"),
                std::string::npos)
          << e.what();
    }
    load.reset();
    // The rows after the refused one went in; the caller empties the table.
    EXPECT_EQ(connection.countRows("T"), c.rows - 1);
    EXPECT_TRUE(peer.protocolErrors().empty());
  }
}

// A server that does not answer an array in the command time-out ends the load with a time-out,
// which the caller offers to retry, and the connection stays usable.
TEST(OdbcParamInsertTest, ServerNotAnsweringInTimeIsATimeout) {
  const ParameterPath path;
  lumbrel::testing::TdsPeerOptions options;
  options.holds.push_back({R"(^INSERT INTO \[dbo\]\.\[T\])", 5, 1});
  TdsPeer peer(options);
  OdbcConnection connection(settingsFor(peer));
  connection.open("", "sa", TdsPeer::kPassword);
  connection.execute(kSampleDdl);
  connection.setCommandTimeout(1);
  const Table table = sampleTable();
  auto load = connection.beginLoad(table, false);
  load->addRow(sampleRow(1));
  load->addRow(sampleRow(2));
  try {
    load->commit();
    FAIL() << "the unanswered array was taken for committed";
  } catch (const TargetError& e) {
    EXPECT_TRUE(e.isTimeout()) << e.what();
  }
  load.reset();
  EXPECT_TRUE(
      connection.returnsRow("select [name] from [master].[dbo].[sysdatabases] where "
                            "[name]='master'"));
  EXPECT_TRUE(peer.protocolErrors().empty());
}

TEST(OdbcParamInsertTest, ValueOfAnotherKindThanItsColumnIsRefusedNamingTheColumn) {
  const ParameterPath path;
  TdsPeer peer;
  OdbcConnection connection(settingsFor(peer));
  connection.open("", "sa", TdsPeer::kPassword);
  connection.execute(kSampleDdl);
  const Table table = sampleTable();
  auto load = connection.beginLoad(table, false);
  Row row = sampleRow(1);
  row[4] = text(Value::Kind::Text, "2009-07-06");
  try {
    load->addRow(row);
    FAIL() << "a text value was sent into a date column";
  } catch (const LumbrelError& e) {
    EXPECT_NE(std::string(e.what()).find("[at]"), std::string::npos) << e.what();
  }
}

TEST(OdbcParamInsertTest, EnvironmentPicksThePath) {
  struct Case {
    const char* value;  // null: unset
    RowPath path;
  };
  for (const Case& c : {Case{nullptr, RowPath::BulkCopy}, Case{"params", RowPath::ParameterArrays},
                        Case{"bulk", RowPath::BulkCopy}, Case{"", RowPath::BulkCopy}}) {
    if (c.value == nullptr) {
      unsetenv(kRowPathVariable);
    } else {
      setenv(kRowPathVariable, c.value, 1);
    }
    EXPECT_EQ(rowPathFromEnvironment(), c.path) << (c.value ? c.value : "(unset)");
  }
  unsetenv(kRowPathVariable);
}

}  // namespace
}  // namespace lumbrel
