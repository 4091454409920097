// The reader's own walk over a table's rows gives, row for row, what libmdb's fetch gives.
#include "source/table_fetch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "source/mdb_raii.h"
#include "source/page_reads.h"
#include "source/quiet_stderr.h"
#include "source/stored_objects.h"
#include "support/fixture_path.h"
#include "support/scratch_folder.h"

namespace lumbrel::mdb {
namespace {

// What a fetched row says of each column, and of the bound column's buffer.
using ColumnState = std::tuple<int, int, std::string>;
using RowState = std::vector<ColumnState>;

std::vector<MdbColumn*> allColumns(MdbTableDef* table) {
  std::vector<MdbColumn*> columns;
  for (unsigned int i = 0; i < table->num_cols; ++i) {
    columns.push_back(static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i)));
  }
  return columns;
}

// The first OLE column, bound, as the object list's properties are.
MdbColumn* bindFirstOle(MdbTableDef* table, BindBuffer& buffer, int* length) {
  for (MdbColumn* col : allColumns(table)) {
    if (col->col_type == MDB_OLE) {
      return bindColumn(table, col->name, buffer, length);
    }
  }
  return nullptr;
}

RowState stateOf(MdbTableDef* table, const MdbColumn* bound, const BindBuffer& buffer) {
  RowState row;
  for (const MdbColumn* col : allColumns(table)) {
    // A column of Yes/No keeps its value in cur_value_len alone.
    const int start = col->col_type == MDB_BOOL ? 0 : col->cur_value_start;
    row.emplace_back(start, col->cur_value_len,
                     col == bound ? std::string(buffer.c_str(), MDB_MEMO_OVERHEAD) : "");
  }
  return row;
}

// Every row of the table at `definition` as libmdb's fetch (own = false) or TableFetch gives
// it; and what libmdb said on stderr meanwhile.
std::pair<std::vector<RowState>, std::string> fetchAll(const std::string& path,
                                                       unsigned long definition, bool own) {
  const QuietStderr quiet;
  const Handle mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
  EXPECT_TRUE(mdb);
  readPagesDirectly(mdb.get());
  StoredObject object;
  object.type = kTableObject;
  object.id = static_cast<long>(definition);
  MdbCatalogEntry entry = catalogueEntry(mdb.get(), object);
  const TableDef table(mdb_read_table(&entry));
  std::vector<RowState> rows;
  if (!table || !mdb_read_columns(table.get())) {
    return {rows, quiet.captured()};
  }
  BindBuffer buffer(mdb->bind_size);
  std::memset(buffer.data(), 0, MDB_MEMO_OVERHEAD);
  int length = 0;
  const MdbColumn* bound = bindFirstOle(table.get(), buffer, &length);
  if (own) {
    TableFetch fetch(table.get(), allColumns(table.get()));
    while (fetch.next()) {
      rows.push_back(stateOf(table.get(), bound, buffer));
    }
  } else {
    mdb_rewind_table(table.get());
    while (mdb_fetch_row(table.get())) {
      rows.push_back(stateOf(table.get(), bound, buffer));
    }
  }
  return {rows, quiet.captured()};
}

// The first page of every table's definition that the file's object list names, the list's own
// first.
std::vector<unsigned long> tablesOf(const std::string& path) {
  const Handle mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
  EXPECT_TRUE(mdb);
  std::vector<unsigned long> pages{2};
  const auto objects = readStoredObjects(mdb.get());
  EXPECT_TRUE(objects);
  for (const StoredObject& object : objects.value_or(std::vector<StoredObject>{})) {
    if (object.type == kTableObject && definitionPage(object) != 2) {
      pages.push_back(definitionPage(object));
    }
  }
  return pages;
}

void expectSameRows(const std::string& path, unsigned long definition) {
  SCOPED_TRACE("table at page " + std::to_string(definition));
  const auto [theirs, they_said] = fetchAll(path, definition, false);
  const auto [ours, we_said] = fetchAll(path, definition, true);
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(we_said, they_said);
}

// Every table of every file, Jet's own included: system tables, tables with deleted rows and
// columns, long values, both page sizes, maps of both kinds.
TEST(TableFetch, EveryRowOfEveryTableAsLibmdbFetchesIt) {
  for (const char* name :
       {"real/nwind.mdb", "real/testV1997.mdb", "real/testV2000.mdb", "real/indexTestV1997.mdb",
        "real/delColTestV2000.mdb", "real/queryTestV2000.mdb", "real/DateTestDatabase.mdb",
        "real/ASampleDatabase.accdb", "synthetic/edge.mdb", "synthetic/edge2003.mdb"}) {
    SCOPED_TRACE(name);
    const std::string path = testing::fixture(name);
    std::size_t rows = 0;
    for (const unsigned long definition : tablesOf(path)) {
      expectSameRows(path, definition);
      rows += fetchAll(path, definition, true).first.size();
    }
    EXPECT_GT(rows, 0U);
  }
}

// Where a page the object list's map lists is not one of its data pages, it is passed over and
// said so, as libmdb's fetch does; where the map is of no known kind, libmdb fetches every row.
// Either way the rows, and what is said on stderr, are libmdb's.
TEST(TableFetch, PagesNotTheTablesAreFetchedAsLibmdbFetchesThem) {
  const testing::ScratchFolder scratch{"lumbrel-table-fetch"};
  const std::string source = testing::fixture("real/nwind.mdb");
  const std::vector<char> intact = testing::bytesOf(source);
  // The object list's data pages, and its map's row.
  const Handle mdb(mdb_open(source.c_str(), MDB_NOFLAGS));
  ASSERT_TRUE(mdb);
  const auto page_size = static_cast<std::size_t>(mdb->fmt->pg_size);
  const std::size_t map_offset = mdb->fmt->tab_usage_map_offset;
  const std::size_t rco = mdb->fmt->row_count_offset;
  MdbCatalogEntry entry{};
  entry.mdb = mdb.get();
  entry.table_pg = 2;
  const TableDef objects(mdb_read_table(&entry));
  ASSERT_TRUE(objects);
  const auto pages = mapOrder(objects.get());
  ASSERT_TRUE(pages);
  ASSERT_GE(pages->size(), 2U);
  struct Change {
    const char* what;
    std::size_t at;
    char byte;
  };
  const Change changes[] = {
      {"first data page's kind", (*pages)[0] * page_size, 0x02},
      {"last data page's owner", pages->back() * page_size + 4, 0x7F},
      {"map's kind", 0, 0},      // set below
      {"file cut short", 0, 0},  // the last data page and what follows it cut away
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    std::vector<char> bytes = intact;
    if (std::string(change.what) == "file cut short") {
      bytes.resize((pages->back() - 1) * page_size);
    } else if (std::string(change.what) == "map's kind") {
      // The map row's first byte: found where the definition's usage map points.
      const std::size_t at = 2 * page_size + map_offset;
      const auto map_pg_row = static_cast<std::uint32_t>(
          static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8 |
          static_cast<unsigned char>(bytes[at + 2]) << 16 |
          static_cast<unsigned char>(bytes[at + 3]) << 24);
      const std::size_t map_page = map_pg_row >> 8;
      const std::size_t row = map_pg_row & 0xFF;
      const std::size_t entry_at = map_page * page_size + rco + 2 + 2 * row;
      const std::size_t start = (static_cast<unsigned char>(bytes[entry_at]) |
                                 static_cast<unsigned char>(bytes[entry_at + 1]) << 8) &
                                0x1FFF;
      bytes[map_page * page_size + start] = 3;
    } else {
      bytes[change.at] = change.byte;
    }
    const std::string path = scratch.write("changed.mdb", bytes);
    expectSameRows(path, 2);
    const Handle changed(mdb_open(path.c_str(), MDB_NOFLAGS));
    ASSERT_TRUE(changed);
    MdbCatalogEntry changed_entry{};
    changed_entry.mdb = changed.get();
    changed_entry.table_pg = 2;
    const QuietStderr quiet;
    const TableDef table(mdb_read_table(&changed_entry));
    ASSERT_TRUE(table);
    const bool map_changed = std::string(change.what) == "map's kind";
    EXPECT_EQ(mapOrder(table.get()).has_value(), !map_changed);
    if (std::string(change.what) == "file cut short") {
      EXPECT_NE(fetchAll(path, 2, true).second.find("reading page"), std::string::npos);
    } else if (!map_changed) {
      EXPECT_NE(fetchAll(path, 2, true).second.find("from map doesn't match"), std::string::npos);
    }
  }
}

// Rows laid out out of the ordinary, in a copy of a file: one that predates the table's last
// fixed column (it holds fewer columns than the table), one whose value is said to end past the
// row (libmdb warns and passes over it). Both read as libmdb reads them.
TEST(TableFetch, RowsOutOfTheOrdinaryAsLibmdbFetchesThem) {
  const testing::ScratchFolder scratch{"lumbrel-table-fetch"};
  const std::string source = testing::fixture("synthetic/edge.mdb");
  std::vector<char> bytes = testing::bytesOf(source);
  const Handle mdb(mdb_open(source.c_str(), MDB_NOFLAGS));
  ASSERT_TRUE(mdb);
  const auto page_size = static_cast<std::size_t>(mdb->fmt->pg_size);
  const std::size_t rco = mdb->fmt->row_count_offset;
  const auto u16 = [&](std::size_t at) {
    return static_cast<unsigned int>(static_cast<unsigned char>(bytes[at]) |
                                     static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  // A table with variable columns, fixed ones of which the last holds a value of some bytes,
  // and two rows or more on its first data page.
  unsigned long definition = 0;
  std::size_t page = 0;
  for (const unsigned long candidate : tablesOf(source)) {
    MdbCatalogEntry entry{};
    entry.mdb = mdb.get();
    entry.table_pg = candidate;
    const TableDef table(mdb_read_table(&entry));
    if (candidate == 2 || !table || !mdb_read_columns(table.get()) || table->num_var_cols == 0) {
      continue;
    }
    const MdbColumn* last_fixed = nullptr;
    for (const MdbColumn* col : allColumns(table.get())) {
      last_fixed = col->is_fixed != 0 ? col : last_fixed;
    }
    if (last_fixed == nullptr || last_fixed->col_size == 0) {
      continue;
    }
    const auto pages = mapOrder(table.get());
    if (pages && !pages->empty() && u16(pages->front() * page_size + rco) >= 2 &&
        u16(pages->front() * page_size + rco + 2) % 8 != 1) {
      definition = candidate;
      page = pages->front();
      break;
    }
  }
  ASSERT_NE(definition, 0U);
  const std::size_t base = page * page_size;
  const std::size_t first = base + (u16(base + rco + 2) & 0x1FFF);
  const std::size_t second_start = base + (u16(base + rco + 4) & 0x1FFF);
  const std::size_t second_end = base + (u16(base + rco + 2) & 0x1FFF) - 1;
  // The first row counts one column fewer (its null mask as long as before).
  const unsigned int columns = u16(first);
  ASSERT_NE(columns % 8, 1U);
  bytes[first] = static_cast<char>((columns - 1) & 0xFF);
  bytes[first + 1] = static_cast<char>((columns - 1) >> 8);
  // The second row's first variable value is said to end past the row: the offset after it.
  const unsigned int second_columns = u16(second_start);
  const std::size_t mask = (second_columns + 7) / 8;
  const std::size_t next_offset = second_end - mask - 3 - 2;
  bytes[next_offset] = static_cast<char>(0xF0);
  bytes[next_offset + 1] = static_cast<char>(0x0F);
  const std::string path = scratch.write("rows.mdb", bytes);
  expectSameRows(path, definition);
  const auto [rows, said] = fetchAll(path, definition, true);
  EXPECT_FALSE(rows.empty());
  EXPECT_NE(said.find("mdb_crack_row"), std::string::npos) << said;
}

}  // namespace
}  // namespace lumbrel::mdb
