#include "source/row_cells.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "source/mdb_raii.h"
#include "source/stored_objects.h"
#include "source/table_definition.h"
#include "support/fixture_path.h"

namespace lumbrel::mdb {
namespace {

// Enough rows of each table to meet every kind of value the fixtures hold, few enough to stay
// quick under the sanitizers.
constexpr int kMostRows = 3000;

// Every value of a text or whole-number column, read from the page, is the value libmdb's
// binding gives: in every table of every fixture, Jet's own tables included.
TEST(RowCells, ReadWhatBindingGives) {
  int compared = 0;
  for (const std::string& path : testing::everyMdbFixture()) {
    SCOPED_TRACE(path);
    Handle mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
    ASSERT_TRUE(mdb);
    mdb_set_bind_size(mdb.get(), 3 * 65536);
    const auto objects = readStoredObjects(mdb.get());
    ASSERT_TRUE(objects.has_value());
    for (const StoredObject& object : *objects) {
      if (object.type != kTableObject) {
        continue;
      }
      SCOPED_TRACE(object.name);
      MdbCatalogEntry entry = catalogueEntry(mdb.get(), object);
      TableDef table(mdb_read_table(&entry));
      if (!table || !hasUsablePageMap(*table) || !mdb_read_columns(table.get())) {
        continue;
      }
      std::vector<RowCell> cells;
      std::vector<BindBuffer> buffers;
      buffers.reserve(table->num_cols);
      std::vector<int> lengths(table->num_cols, 0);
      for (unsigned int c = 0; c < table->num_cols; ++c) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
        if (!RowCell::readable(*col)) {
          continue;
        }
        buffers.emplace_back(mdb->bind_size);
        mdb_bind_column(table.get(), static_cast<int>(c + 1), buffers.back().data(),
                        &lengths[cells.size()]);
        cells.emplace_back(mdb.get(), col);
      }
      mdb_rewind_table(table.get());
      for (int row = 0; row < kMostRows && mdb_fetch_row(table.get()); ++row) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
          std::optional<std::string> value;
          ASSERT_TRUE(cells[i].read(value)) << "row " << row;
          const std::optional<std::string> bound =
              lengths[i] > 0 ? std::optional<std::string>(buffers[i].c_str()) : std::nullopt;
          ASSERT_EQ(value, bound) << "row " << row << ", column " << i;
          // As a number: what strtol makes of the text, 0 for null.
          long number = -1;
          ASSERT_TRUE(cells[i].readWhole(number)) << "row " << row;
          ASSERT_EQ(number, bound ? std::strtol(bound->c_str(), nullptr, 10) : 0)
              << "row " << row << ", column " << i;
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 0);
}

// A value whose bytes lie outside the page, or do not fit its type, is refused, not read.
TEST(RowCells, RefuseValuesThatDoNotFit) {
  const std::string path = testing::fixture("real/compIndexTestV2000.mdb");
  Handle mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
  ASSERT_TRUE(mdb);
  struct Case {
    const char* name;
    int type;
    int start;
    int length;
  };
  const int page = static_cast<int>(mdb->fmt->pg_size);
  const std::vector<Case> cases = {
      {"text past the page", MDB_TEXT, page - 4, 8},
      {"text before the page", MDB_TEXT, -2, 4},
      {"a long integer of two bytes", MDB_LONGINT, 100, 2},
      {"an integer of four bytes", MDB_INT, 100, 4},
      {"a byte of two bytes", MDB_BYTE, 100, 2},
      {"a long integer past the page", MDB_LONGINT, page - 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MdbColumn col{};
    col.col_type = c.type;
    col.cur_value_start = c.start;
    col.cur_value_len = c.length;
    std::optional<std::string> value = "left over";
    EXPECT_FALSE(RowCell(mdb.get(), &col).read(value));
    long number = 0;
    EXPECT_FALSE(RowCell(mdb.get(), &col).readWhole(number));
  }
  MdbColumn empty{};
  empty.col_type = MDB_TEXT;
  std::optional<std::string> value = "left over";
  EXPECT_TRUE(RowCell(mdb.get(), &empty).read(value));
  EXPECT_FALSE(value.has_value());
  for (const int type : {MDB_TEXT, MDB_LONGINT}) {
    empty.col_type = type;
    long number = 7;
    EXPECT_TRUE(RowCell(mdb.get(), &empty).readWhole(number));
    EXPECT_EQ(number, 0);
  }
}

}  // namespace
}  // namespace lumbrel::mdb
