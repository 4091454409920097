#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "output/odbc_bulk.h"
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

using testing::column;
using testing::real;
using testing::text;
using testing::whole;

// One column of the loaded table: how it is declared on the server and in the catalogue, the
// value sent, and the value the server must receive, as the values of edge.mdb's AllTypes
// (../shared/fixtures/synthetic/README.md) and of Orders (the currency extremes, 1899-12-30).
struct Case {
  std::string ddl;
  Column column;
  Value sent;
  json received;
};

std::vector<Case> extremes() {
  Column ole = column("cOle", oledb::kBinary);
  ole.long_binary = true;
  Column numeric = column("cNumeric", oledb::kNumeric);
  numeric.precision = 18;
  numeric.scale = 4;
  std::string oleBytes;
  std::string oleHex;
  for (int i = 0; i < 300; ++i) {
    oleBytes += static_cast<char>(i % 256);
    const char digits[] = "0123456789ABCDEF";
    oleHex += digits[(i % 256) / 16];
    oleHex += digits[i % 16];
  }
  std::string memo;
  for (int i = 0; i < 8890; ++i) {
    memo += static_cast<char>('a' + i % 26);
  }
  // 9999-12-31 23:59:59 is Jet day 2958465 and 86399 seconds of 86400.
  const double lastSecond = 2958465.0 + 86399.0 / 86400.0;
  return {
      {"[cBoolean] bit not null", column("cBoolean", oledb::kBoolean),
       whole(Value::Kind::Boolean, 1), 1},
      {"[cByte] tinyint null", column("cByte", oledb::kUnsignedTinyInt),
       whole(Value::Kind::Integer, 255), 255},
      {"[cInt] smallint null", column("cInt", oledb::kSmallInt),
       whole(Value::Kind::Integer, -32768), -32768},
      {"[cLong] integer null", column("cLong", oledb::kInteger),
       whole(Value::Kind::Integer, std::numeric_limits<std::int32_t>::min()),
       std::numeric_limits<std::int32_t>::min()},
      {"[cMoneyMin] money null", column("cMoneyMin", oledb::kCurrency),
       whole(Value::Kind::Currency, std::numeric_limits<std::int64_t>::min()),
       "-922337203685477.5808"},
      {"[cMoneyMax] money null", column("cMoneyMax", oledb::kCurrency),
       whole(Value::Kind::Currency, std::numeric_limits<std::int64_t>::max()),
       "922337203685477.5807"},
      {"[cMoneyCents] money null", column("cMoneyCents", oledb::kCurrency),
       whole(Value::Kind::Currency, -120'050), "-12.0050"},
      {"[cFloat] real null", column("cFloat", oledb::kSingle),
       real(Value::Kind::Single, -static_cast<double>(FLT_MAX)), -static_cast<double>(FLT_MAX)},
      {"[cDouble] float null", column("cDouble", oledb::kDouble),
       real(Value::Kind::Double, DBL_MAX), DBL_MAX},
      {"[cLast] datetime null", column("cLast", oledb::kDate), real(Value::Kind::Date, lastSecond),
       "9999-12-31 23:59:59.000"},
      // .999 of the last second would round past the last day datetime holds.
      {"[cLastMs] datetime null", column("cLastMs", oledb::kDate),
       real(Value::Kind::Date, lastSecond + 0.999 / 86400.0), "9999-12-31 23:59:59.997"},
      {"[cDayZeroMs] datetime null", column("cDayZeroMs", oledb::kDate),
       real(Value::Kind::Date, 0.999 / 86400.0), "1899-12-30 00:00:01.000"},
      {"[cDayZero] datetime null", column("cDayZero", oledb::kDate), real(Value::Kind::Date, 0.0),
       "1899-12-30 00:00:00.000"},
      {"[cBinary] varbinary(16) null", column("cBinary", oledb::kBinary, 16),
       text(Value::Kind::Binary, std::string("\x00\xFF\x00\x01", 4)), "00FF0001"},
      {"[cText] nvarchar(255) null", column("cText", oledb::kWChar, 255),
       text(Value::Kind::Text, "中文测试 Zoë"), "中文测试 Zoë"},
      {"[cOle] image null", ole, text(Value::Kind::Binary, oleBytes), oleHex},
      {"[cMemo] ntext null", column("cMemo", oledb::kWChar), text(Value::Kind::Text, memo), memo},
      {"[cGuid] uniqueidentifier null", column("cGuid", oledb::kGuid),
       text(Value::Kind::Guid, "00000000-0000-0000-0000-000000000000"),
       "00000000-0000-0000-0000-000000000000"},
      {"[cGuid2] uniqueidentifier null", column("cGuid2", oledb::kGuid),
       text(Value::Kind::Guid, "0123ABCD-4567-89EF-0123-456789ABCDEF"),
       "0123ABCD-4567-89EF-0123-456789ABCDEF"},
      {"[cNumeric] decimal(18,4) null", numeric, text(Value::Kind::Decimal, "-99999999999999.9999"),
       "-99999999999999.9999"},
  };
}

TEST(OdbcBulkTest, ExtremesArriveExactAndNullsStayNull) {
  TdsPeer peer;
  OdbcConnection connection(settingsFor(peer));
  connection.open("", "sa", TdsPeer::kPassword);
  connection.execute("Create Database [edge]");
  connection.open("edge", "sa", TdsPeer::kPassword);

  Table table;
  table.name = "AllTypes";
  Column id = column("id", oledb::kInteger);
  id.auto_increment = true;
  table.columns.push_back(id);
  std::string ddl = "CREATE TABLE [dbo].[AllTypes] (\r\n    [id] integer IDENTITY (1,1) not null";
  Row values = {whole(Value::Kind::Integer, 3)};
  Row nulls = {whole(Value::Kind::Integer, 7)};
  const std::vector<Case> cases = extremes();
  for (const Case& c : cases) {
    table.columns.push_back(c.column);
    ddl += ",\r\n   " + c.ddl + " ";
    values.push_back(c.sent);
    nulls.push_back(c.column.data_type == oledb::kBoolean ? whole(Value::Kind::Boolean, 0)
                                                          : Value{});
  }
  connection.execute(ddl + "\r\n  ) ON [Primary]");

  // The same values with a memo of 2048 characters, the longest (4096 bytes in UTF-16) that the
  // bulk copy carries: the 8,890-character one goes in an INSERT statement.
  Row bulkValues = values;
  bulkValues[0] = whole(Value::Kind::Integer, 4);
  std::size_t memoAt = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].column.name == "cMemo") {
      memoAt = i + 1;
    }
  }
  ASSERT_NE(memoAt, 0U);
  const std::string shortMemo(2048, 'm');
  bulkValues[memoAt] = text(Value::Kind::Text, shortMemo);

  // One character more is one UTF-16 unit past it.
  Row justPast = nulls;
  justPast[0] = whole(Value::Kind::Integer, 8);
  justPast[memoAt] = text(Value::Kind::Text, shortMemo + "n");

  auto load = connection.beginLoad(table, /*keepIdentity=*/true);
  load->addRow(values);
  load->addRow(bulkValues);
  EXPECT_EQ(load->commit(), 2);
  load->addRow(nulls);
  load->addRow(justPast);
  EXPECT_EQ(load->finish(), 2);
  EXPECT_EQ(connection.countRows("AllTypes"), 4);

  const auto rows = peer.receivedRows("AllTypes");
  ASSERT_EQ(rows.size(), 4U);
  EXPECT_EQ(rows[3][0], 8);
  EXPECT_EQ(rows[3][memoAt], shortMemo + "n");
  EXPECT_EQ(rows[0][0], 3);  // the identity values kept
  EXPECT_EQ(rows[1][0], 4);
  EXPECT_EQ(rows[2][0], 7);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(rows[0][i + 1], cases[i].received) << cases[i].column.name;
    EXPECT_EQ(rows[1][i + 1], i + 1 == memoAt ? json(shortMemo) : cases[i].received)
        << cases[i].column.name;
    const json expectedNull = cases[i].column.data_type == oledb::kBoolean ? json(0) : json();
    EXPECT_EQ(rows[2][i + 1], expectedNull) << cases[i].column.name;
  }
  // The rows with a memo past 4096 bytes came as statements, the others in bulk.
  int statements = 0;
  int bulkRows = 0;
  for (const auto& r : peer.records()) {
    statements += r.contains("insert") ? 1 : 0;
    bulkRows += r.contains("bulk") ? r["count"].get<int>() : 0;
  }
  EXPECT_EQ(statements, 2);
  EXPECT_EQ(bulkRows, 2);
  // Loaded with NULLs kept (not the columns' defaults) and the identity values kept.
  bool hinted = false;
  for (const auto& sql : peer.batches()) {
    if (sql.rfind("insert bulk", 0) == 0) {
      hinted = sql.find("KEEP_NULLS") != std::string::npos &&
               sql.find("KEEP_IDENTITY") != std::string::npos;
    }
  }
  EXPECT_TRUE(hinted);
  EXPECT_TRUE(peer.protocolErrors().empty());
}

TEST(OdbcBulkTest, ServerRejectingABatchIsATargetErrorWithItsText) {
  lumbrel::testing::TdsPeerOptions options;
  options.fails.push_back(
      {"^bulk load of T$", 8152, "String or binary data would be truncated.", 1});
  TdsPeer peer(options);
  OdbcConnection connection(settingsFor(peer));
  connection.open("", "sa", TdsPeer::kPassword);
  connection.execute("CREATE TABLE [dbo].[T] (\r\n   [n] integer null \r\n  ) ON [Primary]");
  Table table;
  table.name = "T";
  table.columns.push_back(column("n", oledb::kInteger));
  auto load = connection.beginLoad(table, false);
  load->addRow({whole(Value::Kind::Integer, 1)});
  try {
    load->commit();
    FAIL() << "the rejected batch was taken for committed";
  } catch (const TargetError& e) {
    EXPECT_NE(std::string(e.what()).find("String or binary data would be truncated"),
              std::string::npos)
        << e.what();
  }
  load.reset();
  EXPECT_EQ(connection.countRows("T"), 0);
  // The connection stays usable after the failed load.
  EXPECT_TRUE(
      connection.returnsRow("select [name] from [master].[dbo].[sysdatabases] where "
                            "[name]='master'"));
}

// How each load of T ended at the peer: "ok", or how it was dropped.
std::vector<std::string> loadsOfT(const TdsPeer& peer) {
  std::vector<std::string> found;
  for (const auto& r : peer.records()) {
    if (r.contains("bulk") && r["bulk"] == "T") {
      found.push_back(r.value("ok", false) ? "ok" : r.value("dropped", std::string("refused")));
    }
  }
  return found;
}

// A server that takes a load's rows and gives no answer: past the command time-out the load
// fails as a time-out and nothing of it is committed; the connection (which the driver gives up)
// is opened again for what follows, in the same database; with no limit the same wait ends in
// the rows committed.
TEST(OdbcBulkTest, UnansweredLoadEndsAsATimeOutAndTheConnectionGoesOn) {
  lumbrel::testing::TdsPeerOptions options;
  options.databases = {"Shop"};
  options.holds.push_back({"^bulk load of T$", 2.5, 2});
  TdsPeer peer(options);
  OdbcConnection connection(settingsFor(peer));
  connection.open("Shop", "sa", TdsPeer::kPassword);
  connection.execute("CREATE TABLE [dbo].[T] (\r\n   [n] integer null \r\n  ) ON [Primary]");
  Table table;
  table.name = "T";
  table.columns.push_back(column("n", oledb::kInteger));

  connection.setCommandTimeout(1);
  auto load = connection.beginLoad(table, false);
  load->addRow({whole(Value::Kind::Integer, 1)});
  try {
    load->commit();
    FAIL() << "the unanswered load was taken for committed";
  } catch (const TargetError& e) {
    EXPECT_TRUE(e.isTimeout()) << e.what();
  }
  load.reset();
  EXPECT_EQ(connection.countRows("T"), 0);
  EXPECT_EQ(connection.commandTimeout(), 1);

  connection.setCommandTimeout(0);
  load = connection.beginLoad(table, false);
  load->addRow({whole(Value::Kind::Integer, 2)});
  EXPECT_EQ(load->finish(), 1);
  load.reset();
  EXPECT_EQ(connection.countRows("T"), 1);
  EXPECT_EQ(loadsOfT(peer), (std::vector<std::string>{"connection closed", "ok"}));
  EXPECT_EQ(peer.receivedRows("T"), std::vector<json>{json::array({2})});
  // Opened again with the same login, in the same database.
  int logins = 0;
  for (const auto& r : peer.records()) {
    if (r.contains("login")) {
      ++logins;
      EXPECT_EQ(r["database"], "master");
    }
  }
  EXPECT_EQ(logins, 2);
  for (const auto& b : peer.batchesWithDatabases()) {
    if (b.sql.find("[T]") != std::string::npos) {
      EXPECT_EQ(b.databases.back(), "Shop") << b.sql;
    }
  }
  EXPECT_TRUE(peer.protocolErrors().empty());
}

TEST(OdbcBulkTest, ValueOfAnotherKindThanItsColumnIsRefusedNamingTheColumn) {
  std::vector<unsigned char> out;
  const Column c = column("qty", oledb::kInteger);
  try {
    encodeBulkValue(bulkKind(c), c, text(Value::Kind::Text, "12"), out);
    FAIL() << "a text value was sent into an integer column";
  } catch (const LumbrelError& e) {
    EXPECT_NE(std::string(e.what()).find("[qty]"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace lumbrel
