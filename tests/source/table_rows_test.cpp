#include "source/table_rows.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "damaged_messages.h"
#include "row_text.h"
#include "source/child_process.h"
#include "source/mdb_raii.h"
#include "source/schema_questions.h"
#include "source/source_connection.h"
#include "source/stored_objects.h"
#include "support/fixture_path.h"
#include "support/scratch_folder.h"

namespace lumbrel {
namespace {

using testing::fixture;
using testing::valueText;

const Catalogue& catalogueOf(const std::string& relative) {
  static std::map<std::string, Catalogue> read;
  auto it = read.find(relative);
  if (it == read.end()) {
    it = read.emplace(relative, openDB(fixture(relative)).catalogue).first;
  }
  return it->second;
}

std::size_t columnIndex(const Table& table, const std::string& name) {
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (table.columns[i].name == name) {
      return i;
    }
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// No reading process is left. The catalogue's readers, which hand back their whole result and are
// left to be reaped later on purpose, are waited for first: whether they had ended by the last
// reading is up to the scheduler.
bool noChildLeft() {
  waitForLeftChildren();
  int status = 0;
  return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// Characters of UTF-8 text: the bytes that do not continue a character.
std::size_t characterCount(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

struct ValueCase {
  const char* table;
  std::size_t row;  // from 0, in stored order
  const char* column;
  std::optional<std::string> shown;  // as valueText shows it; nullopt for NULL
};

// The extremes edge.mdb holds (synthetic/README.md), each value exactly as stored.
TEST(TableRows, EdgeValuesComeOutExactly) {
  const std::string path = fixture("synthetic/edge.mdb");
  const Catalogue& cat = catalogueOf("synthetic/edge.mdb");
  const auto source = fileRowSource(path, cat);
  const std::vector<ValueCase> cases = {
      {"Customers", 2, "Name", "t:Zoë Müller"},
      {"Customers", 3, "Name", "t:张三"},
      {"Customers", 3, "City", "t:北京"},
      {"Customers", 1, "City", std::nullopt},
      {"Orders", 3, "Amount", "c:922337203685477.5807"},
      {"Orders", 3, "Created", "d:1899-12-30T00:00:00.000Z"},
      {"Orders", 3, "Notes", "t:max currency; 'quotes' \"double\" and\r\nnewline"},
      {"Orders", 5, "Amount", "c:0.0000"},
      {"Orders", 2, "Created", std::nullopt},
      {"AllTypes", 0, "cBoolean", "b:1"},
      {"AllTypes", 0, "cFloat", "r:1.5"},
      {"AllTypes", 0, "cBinary", "x:000102030405060780ff"},
      {"AllTypes", 0, "cGuid", "g:6F9619FF-8B86-D011-B42D-00C04FC964FF"},
      {"AllTypes", 0, "cNumeric", "n:12345678901234.5678"},
      {"AllTypes", 0, "cDateTime", "d:2001-02-03T04:05:06.000Z"},
      // The row of NULLs: a Yes/No is never NULL.
      {"AllTypes", 1, "cBoolean", "b:0"},
      {"AllTypes", 1, "cMemo", std::nullopt},
      {"AllTypes", 1, "cOle", std::nullopt},
      {"AllTypes", 1, "cGuid", std::nullopt},
      {"AllTypes", 2, "cByte", "i:255"},
      {"AllTypes", 2, "cInt", "i:-32768"},
      {"AllTypes", 2, "cLong", "i:-2147483648"},
      {"AllTypes", 2, "cMoney", "c:-922337203685477.5808"},
      {"AllTypes", 2, "cFloat", "r:-3.3999999521443642e+38"},
      {"AllTypes", 2, "cDouble", "r:1.7976931348623157e+308"},
      {"AllTypes", 2, "cDateTime", "d:9999-12-31T23:59:59.000Z"},
      {"AllTypes", 2, "cBinary", "x:deadbeef000000000000000000000001"},
      {"AllTypes", 2, "cGuid", "g:00000000-0000-0000-0000-000000000000"},
      {"AllTypes", 2, "cNumeric", "n:-99999999999999.9999"},
  };
  std::map<std::string, std::vector<Row>> rows;
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " row " + std::to_string(c.row) + " " + c.column);
    const Table& table = findTable(cat, c.table);
    if (!rows.contains(c.table)) {
      rows[c.table] = testing::allRows(*source, table);
    }
    ASSERT_LT(c.row, rows[c.table].size());
    EXPECT_EQ(valueText(rows[c.table][c.row][columnIndex(table, c.column)]), c.shown);
  }
  // The long values of row 3, whole.
  const Table& all_types = findTable(cat, "AllTypes");
  const Row& extremes = rows["AllTypes"].at(2);
  const Value& memo = extremes[columnIndex(all_types, "cMemo")];
  ASSERT_EQ(memo.kind, Value::Kind::Text);
  EXPECT_TRUE(memo.text.starts_with("memo line 0 中文 \nmemo line 1 中文 \n")) << memo.text;
  EXPECT_EQ(characterCount(memo.text), 8890U);
  const Value& ole = extremes[columnIndex(all_types, "cOle")];
  ASSERT_EQ(ole.kind, Value::Kind::Binary);
  EXPECT_EQ(ole.text.size(), 300U);
  EXPECT_EQ(extremes[columnIndex(all_types, "cText")].text.substr(0, 12), "中文测试");
}

// 300,000 rows arrive in order, in batches of at most the size asked; a sink that says stop ends
// the reading at once; either way no reading process is left behind.
TEST(TableRows, BatchesHoldAtMostTheRowsAskedAndASinkCanStop) {
  const std::string path = fixture("synthetic/rows300k.mdb");
  const Catalogue& cat = catalogueOf("synthetic/rows300k.mdb");
  const Table& big = findTable(cat, "Big");
  const auto source = fileRowSource(path, cat);
  waitForLeftChildren();

  std::int64_t next_id = 1;
  std::size_t largest = 0;
  std::size_t batches = 0;
  const std::size_t read = source->readRows(big, 777, [&](const std::vector<Row>& batch) {
    largest = std::max(largest, batch.size());
    ++batches;
    for (const Row& row : batch) {
      EXPECT_EQ(row.size(), big.columns.size());
      EXPECT_EQ(row[0].whole, next_id++);
    }
    return true;
  });
  EXPECT_EQ(read, 300'000U);
  EXPECT_EQ(next_id, 300'001);
  EXPECT_EQ(largest, 777U);
  EXPECT_EQ(batches, (300'000U + 776) / 777);
  EXPECT_TRUE(noChildLeft());

  std::size_t seen = 0;
  const std::size_t stopped = source->readRows(big, 1000, [&](const std::vector<Row>& batch) {
    seen += batch.size();
    return seen < 3000;
  });
  EXPECT_EQ(stopped, 3000U);
  EXPECT_EQ(seen, 3000U);
  EXPECT_TRUE(noChildLeft());

  // A sink that throws: the reading process is gone too.
  EXPECT_THROW(
      source->readRows(big, 100,
                       [](const std::vector<Row>&) -> bool { throw LumbrelError("sink failed"); }),
      LumbrelError);
  EXPECT_TRUE(noChildLeft());
}

// The first page of a table's definition in the file.
unsigned long definitionPageOf(const std::string& path, const std::string& table) {
  const mdb::Handle mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
  const auto objects = mdb::readStoredObjects(mdb.get());
  const mdb::StoredObject* object = objects ? mdb::findStoredTable(*objects, table) : nullptr;
  return object != nullptr ? mdb::definitionPage(*object) : 0;
}

// A definition that counts more rows than the pages hold: rows were lost, and the reading says
// so instead of handing over a short count.
TEST(TableRows, FewerRowsThanTheDefinitionCountsIsRefused) {
  const std::string intact = fixture("synthetic/edge.mdb");
  const Catalogue& cat = catalogueOf("synthetic/edge.mdb");
  const unsigned long page = definitionPageOf(intact, "Customers");
  ASSERT_NE(page, 0U);
  std::vector<char> bytes = testing::bytesOf(intact);
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kRowCount = 16;  // Jet 4: the definition's count of rows
  char* count = bytes.data() + page * kPage + kRowCount;
  ASSERT_EQ(*count, 4);
  *count = 5;
  const testing::ScratchFolder folder("lumbrel-rows");
  const std::string damaged = folder.write("counted.mdb", bytes);
  const auto source = fileRowSource(damaged, cat);
  try {
    testing::allRows(*source, findTable(cat, "Customers"));
    ADD_FAILURE() << "read a short count";
  } catch (const SourceError& e) {
    EXPECT_EQ(std::string(e.what()),
              testing::damagedMessage(damaged,
                                      "表 [Customers] 的数据(只读到 4 行,少于表定义所记的 5 行)"));
  }
  EXPECT_TRUE(noChildLeft());
}

// Every page of edge.mdb zeroed in turn under a reading of its tables: each table reads as from
// the intact file, or ends in the damaged-file message naming it. Never a crash, a hang, other
// values or a short count.
TEST(TableRows, AnyZeroedPageReadsIntactOrIsRefusedNamingTheTable) {
  const std::string intact_path = fixture("synthetic/edge.mdb");
  const Catalogue& cat = catalogueOf("synthetic/edge.mdb");
  const auto intact_source = fileRowSource(intact_path, cat);
  std::vector<std::vector<Row>> intact;
  for (const Table& table : cat.tables) {
    intact.push_back(testing::allRows(*intact_source, table));
  }
  const std::vector<char> bytes = testing::bytesOf(intact_path);
  constexpr std::size_t kPage = 4096;
  const testing::ScratchFolder folder("lumbrel-rows");
  int refused = 0;
  // Pages 0 to 2 hold the header and Jet's own catalogue: without them nothing opens at all.
  for (std::size_t page = 3; page < bytes.size() / kPage; ++page) {
    std::vector<char> damaged = bytes;
    std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(page * kPage), kPage, '\0');
    const std::string path = folder.write("zeroed.mdb", damaged);
    const auto source = fileRowSource(path, cat);
    for (std::size_t t = 0; t < cat.tables.size(); ++t) {
      const Table& table = cat.tables[t];
      SCOPED_TRACE("page " + std::to_string(page) + ", table " + table.name);
      try {
        const std::vector<Row> rows = testing::allRows(*source, table);
        ASSERT_EQ(rows.size(), intact[t].size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
          for (std::size_t c = 0; c < rows[r].size(); ++c) {
            ASSERT_EQ(valueText(rows[r][c]), valueText(intact[t][r][c])) << "row " << r;
          }
        }
      } catch (const SourceError& e) {
        // The message with the reason left open: what comes before and after the reason.
        const std::string shape =
            testing::damagedMessage(path, "表 [" + table.name + "] 的数据(\x01)");
        const std::string message = e.what();
        EXPECT_TRUE(message.starts_with(shape.substr(0, shape.find('\x01')))) << message;
        EXPECT_TRUE(message.ends_with(shape.substr(shape.find('\x01') + 1))) << message;
        ++refused;
      }
    }
  }
  // The damage is found, not only passed over.
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(noChildLeft());
}

// The catalogue's count of dates before 1753, read from the rows' date bytes alone, is the count
// of such values among the rows the row source reads, column by column, in every fixture.
TEST(TableRows, EarlyDateCountsAreThoseOfTheRowsRead) {
  std::int64_t early = 0;
  for (const std::string& path : testing::everyMdbFixture()) {
    SCOPED_TRACE(path);
    const Catalogue cat = openDB(path).catalogue;
    const auto source = fileRowSource(path, cat);
    for (const Table& table : cat.tables) {
      SCOPED_TRACE(table.name);
      std::vector<std::int64_t> counted(table.columns.size(), 0);
      source->readRows(table, 2000, [&](const std::vector<Row>& batch) {
        for (const Row& row : batch) {
          for (std::size_t c = 0; c < row.size(); ++c) {
            if (row[c].kind == Value::Kind::Date && before1753(jetDateParts(row[c].real))) {
              ++counted[c];
            }
          }
        }
        return true;
      });
      for (std::size_t c = 0; c < table.columns.size(); ++c) {
        EXPECT_EQ(table.columns[c].early_dates, counted[c]) << table.columns[c].name;
        early += counted[c];
      }
    }
  }
  // DateTestDatabase.mdb holds such dates: the comparison is not of zeros alone.
  EXPECT_GT(early, 0);
}

}  // namespace
}  // namespace lumbrel
