#include "source/table_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "source/little_endian.h"
#include "source/mdb_raii.h"
#include "source/stored_objects.h"
#include "source/table_definition.h"
#include "support/fixture_path.h"
#include "support/scratch_folder.h"

namespace lumbrel {
namespace {

using testing::bytesOf;
using testing::fixture;

mdb::Handle open(const std::string& path) {
  return mdb::Handle(mdb_open(path.c_str(), MDB_NOFLAGS));
}

std::vector<mdb::StoredObject> tablesOf(MdbHandle* mdb) {
  std::vector<mdb::StoredObject> tables;
  const auto objects = mdb::readStoredObjects(mdb);
  EXPECT_TRUE(objects) << "the object list cannot be read";
  for (const mdb::StoredObject& object : objects.value_or(std::vector<mdb::StoredObject>{})) {
    if (object.type == mdb::kTableObject) {
      tables.push_back(object);
    }
  }
  return tables;
}

std::optional<mdb::TableShape> shapeOf(MdbHandle* mdb, const mdb::StoredObject& table) {
  return mdb::readTableShape(mdb, mdb::definitionPage(table), mdb::fileBytes(mdb));
}

// Reads the table's definition with our parser and with libmdb's, and compares the two field by
// field. Ours goes first: libmdb's reading of the indexes starts from the page its reading of the
// columns left in the handle.
// libmdb takes a Jet 4 index's keys from the entry of its logical number (at +4 of the listed
// index) rather than of its physical one (at +8): where the two differ it loses the index's keys
// and reads the following entries from the wrong place. `libmdb_indexes` false leaves its
// indexes uncompared.
void expectReadAsLibmdbReadsIt(MdbHandle* mdb, const mdb::StoredObject& table,
                               bool libmdb_indexes = true) {
  SCOPED_TRACE("table " + table.name);
  const std::optional<mdb::TableShape> shape = shapeOf(mdb, table);
  MdbCatalogEntry entry = mdb::catalogueEntry(mdb, table);
  const mdb::TableDef def(mdb_read_table(&entry));
  ASSERT_TRUE(def) << "libmdb cannot read it";
  ASSERT_TRUE(shape);
  const unsigned int real_index_count = def->num_real_idxs;  // mdb_read_indices may lower it
  ASSERT_NE(mdb_read_columns(def.get()), nullptr);
  mdb_read_indices(def.get());
  ASSERT_NE(def->indices, nullptr);

  EXPECT_EQ(shape->rows, def->num_rows);
  EXPECT_EQ(shape->variable_columns, def->num_var_cols);
  EXPECT_EQ(shape->column_count, def->num_cols);
  EXPECT_EQ(shape->index_count, def->num_idxs);
  EXPECT_EQ(shape->real_index_count, real_index_count);

  ASSERT_EQ(shape->columns.size(), def->columns->len);
  for (unsigned int i = 0; i < def->columns->len; ++i) {
    const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(def->columns, i));
    const mdb::ShapeColumn& ours = shape->columns[i];
    SCOPED_TRACE("column " + std::to_string(i) + " " + col->name);
    EXPECT_EQ(ours.name, col->name);
    EXPECT_EQ(ours.type, col->col_type);
    EXPECT_EQ(ours.size, col->col_size);
    // libmdb keeps the low byte of the two that number a column.
    EXPECT_EQ(ours.number % 256, col->col_num);
    EXPECT_EQ(ours.auto_increment, col->is_long_auto != 0);
    if (col->col_type == MDB_NUMERIC) {
      // libmdb 1.0 reads a Decimal's precision into col_scale and its scale into col_prec.
      EXPECT_EQ(ours.precision, col->col_scale);
      EXPECT_EQ(ours.scale, col->col_prec);
    }
  }

  ASSERT_EQ(shape->indexes.size(), def->indices->len);
  if (!libmdb_indexes) {
    for (const mdb::ShapeIndex& ours : shape->indexes) {
      EXPECT_TRUE(ours.type == 2 || !ours.keys.empty()) << ours.name << " has no keys";
    }
    return;
  }
  for (unsigned int i = 0; i < def->indices->len; ++i) {
    const auto* idx = static_cast<const MdbIndex*>(g_ptr_array_index(def->indices, i));
    const mdb::ShapeIndex& ours = shape->indexes[i];
    SCOPED_TRACE("index " + std::to_string(i) + " " + idx->name);
    EXPECT_EQ(ours.name, idx->name);
    EXPECT_EQ(ours.type, idx->index_type);
    EXPECT_EQ(ours.flags, idx->flags);
    ASSERT_EQ(ours.keys.size(), idx->num_keys);
    for (unsigned int k = 0; k < idx->num_keys; ++k) {
      // libmdb gives a key column as its position in the table's columns, plus one.
      EXPECT_EQ(ours.keys[k].column + 1, static_cast<std::size_t>(idx->key_col_num[k]));
      EXPECT_EQ(ours.keys[k].descending, idx->key_col_order[k] == MDB_DESC);
    }
  }
}

TEST(TableShape, EveryTableOfEveryFixtureReadsAsLibmdbReadsIt) {
  for (const std::string& file : testing::everyMdbFixture()) {
    SCOPED_TRACE(file);
    const mdb::Handle mdb = open(file);
    ASSERT_TRUE(mdb);
    const std::vector<mdb::StoredObject> tables = tablesOf(mdb.get());
    EXPECT_FALSE(tables.empty());
    for (const mdb::StoredObject& table : tables) {
      // The tables whose indexes' logical and physical numbers differ.
      const bool misread =
          (file.ends_with("testIndexPropertiesV2000.mdb") &&
           (table.name == "TableIgnoreNulls2" || table.name == "TableUnique1_temp" ||
            table.name == "TableUnique2_temp")) ||
          (file.ends_with("delColTestV2000.mdb") && table.name == "Table1");
      expectReadAsLibmdbReadsIt(mdb.get(), table, !misread);
    }
  }
}

std::uint32_t littleEndian(const std::vector<char>& bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// The table of a fixture whose definition goes on to a second page: testV1997.mdb (Jet 3) and
// testV2000.mdb (Jet 4) each have one. The layout is the file's as libmdb opens it.
struct TwoPageTable {
  std::string path;
  std::vector<char> bytes;
  std::size_t page_size = 0;
  bool jet3 = false;
  MdbFormatConstants fmt{};
  mdb::StoredObject table;
  // The definition's two pages.
  unsigned long first = 0;
  unsigned long second = 0;
};

TwoPageTable twoPageTable(const std::string& name) {
  TwoPageTable t;
  t.path = fixture(name);
  t.bytes = bytesOf(t.path);
  const mdb::Handle mdb = open(t.path);
  EXPECT_TRUE(mdb);
  if (!mdb) {
    return t;
  }
  t.page_size = static_cast<std::size_t>(mdb->fmt->pg_size);
  t.jet3 = mdb->f->jet_version == MDB_VER_JET3;
  t.fmt = *mdb->fmt;
  for (const mdb::StoredObject& table : tablesOf(mdb.get())) {
    const unsigned long page = mdb::definitionPage(table);
    const std::uint32_t next = littleEndian(t.bytes, page * t.page_size + 4, 4);
    if (next != 0) {
      t.table = table;
      t.first = page;
      t.second = next;
    }
  }
  EXPECT_NE(t.second, 0u) << name << " has no definition over two pages";
  return t;
}

constexpr const char* kTwoPageFixtures[] = {"real/testV1997.mdb", "real/testV2000.mdb"};

// Each page of a definition is read from the file once, and only the pages it takes.
TEST(TableShape, ReadsEachPageOfADefinitionOnce) {
  for (const char* name : kTwoPageFixtures) {
    SCOPED_TRACE(name);
    const TwoPageTable two = twoPageTable(name);
    const mdb::Handle mdb = open(two.path);
    ASSERT_TRUE(mdb);
    mdb_stats_on(mdb.get());
    for (const mdb::StoredObject& table : tablesOf(mdb.get())) {
      SCOPED_TRACE(table.name);
      mdb_read_pg(mdb.get(), 1);  // so that no page of the definition is in the handle already
      mdb->stats->pg_reads = 0;
      ASSERT_TRUE(shapeOf(mdb.get(), table));
      EXPECT_EQ(mdb->stats->pg_reads, table.name == two.table.name ? 2u : 1u);
    }
  }
}

// The definition of a TwoPageTable as one run of bytes, as the reader sees it, in a copy of the
// file to be altered.
class DefinitionCopy {
 public:
  explicit DefinitionCopy(const TwoPageTable& t) : t_(t), bytes_(t.bytes), first_page_(t.first) {}

  std::uint32_t get(std::uint64_t at, std::size_t width) const {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
      value = value << 8 | static_cast<unsigned char>(bytes_[fileOffset(at + i)]);
    }
    return value;
  }
  void put(std::uint64_t at, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
      bytes_[fileOffset(at + i)] = static_cast<char>(value >> (8 * i) & 0xFF);
    }
  }
  void setNextPage(unsigned long page, std::uint32_t next) {
    for (std::size_t i = 0; i < 4; ++i) {
      bytes_[page * t_.page_size + 4 + i] = static_cast<char>(next >> (8 * i) & 0xFF);
    }
  }
  // The page the reader is asked to start from.
  void startFrom(unsigned long page) { first_page_ = page; }

  std::size_t nameLengthBytes() const { return t_.jet3 ? 1 : 2; }
  std::uint32_t count(std::uint16_t MdbFormatConstants::*offset, std::size_t width) const {
    return get(t_.fmt.*offset, width);
  }
  std::uint64_t columnEntries() const {
    return t_.fmt.tab_cols_start_offset +
           std::uint64_t{count(&MdbFormatConstants::tab_num_ridxs_offset, 4)} *
               t_.fmt.tab_ridx_entry_size;
  }
  std::uint64_t columnNames() const {
    return columnEntries() + std::uint64_t{count(&MdbFormatConstants::tab_num_cols_offset, 2)} *
                                 t_.fmt.tab_col_entry_size;
  }
  std::uint64_t indexEntries() const {
    std::uint64_t at = columnNames();
    for (std::uint32_t i = 0; i < count(&MdbFormatConstants::tab_num_cols_offset, 2); ++i) {
      at += nameLengthBytes() + get(at, nameLengthBytes());
    }
    return at;
  }
  std::uint64_t listedIndexes() const {
    return indexEntries() +
           std::uint64_t{count(&MdbFormatConstants::tab_num_ridxs_offset, 4)} * entryBytes();
  }
  std::uint64_t indexNames() const {
    return listedIndexes() +
           std::uint64_t{count(&MdbFormatConstants::tab_num_idxs_offset, 4)} * listedBytes();
  }
  std::size_t entryBytes() const { return t_.jet3 ? 39 : 52; }
  std::size_t listedBytes() const { return t_.jet3 ? 20 : 28; }
  std::size_t entryKeys() const { return t_.jet3 ? 0 : 4; }  // where an entry's keys start
  std::size_t listedType() const { return t_.jet3 ? 19 : 23; }
  // Where a listed index names the entry that holds its keys.
  std::size_t listedEntry() const { return t_.jet3 ? 4 : 8; }

  // Written to the folder and opened: what the reader makes of the definition.
  std::optional<mdb::TableShape> read(const testing::ScratchFolder& scratch) const {
    const std::string path = scratch.write("altered.mdb", bytes_);
    const mdb::Handle mdb = open(path);
    EXPECT_TRUE(mdb);
    if (!mdb) {
      return std::nullopt;
    }
    return mdb::readTableShape(mdb.get(), first_page_, mdb::fileBytes(mdb.get()));
  }
  // Written to the folder and opened: the definition read by the reader and by libmdb.
  void expectLibmdbAgrees(const testing::ScratchFolder& scratch) const {
    const std::string path = scratch.write("altered.mdb", bytes_);
    const mdb::Handle mdb = open(path);
    ASSERT_TRUE(mdb);
    expectReadAsLibmdbReadsIt(mdb.get(), t_.table);
  }

  unsigned long firstPageOutside() const { return bytes_.size() / t_.page_size; }
  // A page of the file that is neither the header nor a definition page.
  unsigned long otherPage() const {
    for (unsigned long p = 1; p < firstPageOutside(); ++p) {
      const char kind = bytes_[p * t_.page_size];
      if (kind != 0x00 && kind != 0x02) {
        return p;
      }
    }
    ADD_FAILURE() << "every page is a definition page";
    return 0;
  }
  const TwoPageTable& table() const { return t_; }

 private:
  // Where a byte of the definition lies in the file: on the first page, or after the header of
  // the second.
  std::size_t fileOffset(std::uint64_t at) const {
    if (at < t_.page_size) {
      return t_.first * t_.page_size + at;
    }
    return t_.second * t_.page_size + 8 + (at - t_.page_size);
  }

  const TwoPageTable& t_;
  std::vector<char> bytes_;
  unsigned long first_page_;
};

struct Alteration {
  const char* what;
  std::function<void(DefinitionCopy&)> apply;
  bool two_byte_name_lengths = false;  // only where a name's length can outrun any definition
};

// Damaged definitions read as nothing: never a crash, a hang, an out-of-bounds read or a part.
TEST(TableShape, DamagedDefinitionsReadAsNothing) {
  // More than two pages of column entries, though few enough for the file to hold.
  constexpr std::uint32_t kManyColumns = 1000;
  const Alteration cases[] = {
      {"first page is no definition page", [](DefinitionCopy& d) { d.put(0, 0x01, 1); }},
      {"starts on the file's header page", [](DefinitionCopy& d) { d.startFrom(0); }},
      {"starts outside the file", [](DefinitionCopy& d) { d.startFrom(d.firstPageOutside()); }},
      {"more indexes than the file could hold",
       [](DefinitionCopy& d) { d.put(d.table().fmt.tab_num_idxs_offset, 0x7FFFFFFF, 4); }},
      {"more index entries than the file could hold",
       [](DefinitionCopy& d) { d.put(d.table().fmt.tab_num_ridxs_offset, 0x7FFFFFFF, 4); }},
      {"the most columns a count can claim",
       [](DefinitionCopy& d) { d.put(d.table().fmt.tab_num_cols_offset, 0xFFFF, 2); }},
      {"more columns than the definition holds",
       [](DefinitionCopy& d) { d.put(d.table().fmt.tab_num_cols_offset, kManyColumns, 2); }},
      {"more index entries than the definition holds",
       [](DefinitionCopy& d) { d.put(d.table().fmt.tab_num_ridxs_offset, 1000, 4); }},
      {"more indexes than the definition holds",
       [](DefinitionCopy& d) { d.put(d.table().fmt.tab_num_idxs_offset, 1000, 4); }},
      {"a column name longer than the definition",
       [](DefinitionCopy& d) { d.put(d.columnNames(), 0xFFFF, 2); }, true},
      {"an index name longer than the definition",
       [](DefinitionCopy& d) { d.put(d.indexNames(), 0xFFFF, 2); }, true},
      {"the second page missing", [](DefinitionCopy& d) { d.setNextPage(d.table().first, 0); }},
      {"the second page outside the file",
       [](DefinitionCopy& d) { d.setNextPage(d.table().first, d.firstPageOutside()); }},
      {"the second page no definition page",
       [](DefinitionCopy& d) { d.setNextPage(d.table().first, d.otherPage()); }},
      {"the first page going on to itself",
       [](DefinitionCopy& d) { d.setNextPage(d.table().first, d.table().first); }},
      {"the second page going on to itself",
       [](DefinitionCopy& d) {
         d.put(d.table().fmt.tab_num_cols_offset, kManyColumns, 2);
         d.setNextPage(d.table().second, d.table().second);
       }},
  };
  for (const char* name : kTwoPageFixtures) {
    SCOPED_TRACE(name);
    const TwoPageTable two = twoPageTable(name);
    testing::ScratchFolder scratch("lumbrel-table-shape");
    ASSERT_TRUE(DefinitionCopy(two).read(scratch)) << "the copy as it is must read";
    for (const Alteration& a : cases) {
      if (a.two_byte_name_lengths && two.jet3) {
        continue;
      }
      SCOPED_TRACE(a.what);
      DefinitionCopy copy(two);
      a.apply(copy);
      EXPECT_FALSE(copy.read(scratch));
    }
  }
}

// Definitions that are odd but within bounds read as libmdb reads them, quirks and all.
TEST(TableShape, OddDefinitionsReadAsLibmdbReadsThem) {
  const Alteration cases[] = {
      {"a key column no column has",
       [](DefinitionCopy& d) { d.put(d.indexEntries() + d.entryKeys(), 0xFE, 2); }},
      {"a descending key column",
       [](DefinitionCopy& d) { d.put(d.indexEntries() + d.entryKeys() + 2, 0x00, 1); }},
      {"no indexes listed",
       [](DefinitionCopy& d) { d.put(d.table().fmt.tab_num_idxs_offset, 0, 4); }},
  };
  for (const char* name : kTwoPageFixtures) {
    SCOPED_TRACE(name);
    const TwoPageTable two = twoPageTable(name);
    testing::ScratchFolder scratch("lumbrel-table-shape");
    for (const Alteration& a : cases) {
      SCOPED_TRACE(a.what);
      DefinitionCopy copy(two);
      a.apply(copy);
      copy.expectLibmdbAgrees(scratch);
    }
  }
}

// Each listed index takes the keys of the entry it names, wherever that entry stands; an entry
// that no index names, or an index that names none, changes nothing for the others.
TEST(TableShape, IndexesTakeTheKeysOfTheEntryTheyName) {
  const Alteration cases[] = {
      {"the first listed index names an entry that does not exist",
       [](DefinitionCopy& d) { d.put(d.listedIndexes() + d.listedEntry(), 0x7F, 4); }},
      {"the first listed index turned into one that shares another's entry",
       [](DefinitionCopy& d) { d.put(d.listedIndexes() + d.listedType(), 2, 1); }},
  };
  for (const char* name : kTwoPageFixtures) {
    SCOPED_TRACE(name);
    const TwoPageTable two = twoPageTable(name);
    testing::ScratchFolder scratch("lumbrel-table-shape");
    const std::optional<mdb::TableShape> intact = DefinitionCopy(two).read(scratch);
    ASSERT_TRUE(intact);
    ASSERT_GE(intact->indexes.size(), 2u);
    ASSERT_FALSE(intact->indexes[0].keys.empty());
    for (const Alteration& a : cases) {
      SCOPED_TRACE(a.what);
      DefinitionCopy copy(two);
      a.apply(copy);
      const std::optional<mdb::TableShape> altered = copy.read(scratch);
      ASSERT_TRUE(altered);
      ASSERT_EQ(altered->indexes.size(), intact->indexes.size());
      EXPECT_TRUE(altered->indexes[0].keys.empty());
      for (std::size_t i = 1; i < intact->indexes.size(); ++i) {
        EXPECT_EQ(altered->indexes[i].keys.size(), intact->indexes[i].keys.size()) << i;
        EXPECT_EQ(altered->indexes[i].flags, intact->indexes[i].flags) << i;
      }
    }
  }
}

// A table whose columns were deleted and added numbers them past 255: both bytes of the number
// order the columns.
TEST(TableShape, ColumnNumbersPast255KeepTheirOrder) {
  for (const char* name : kTwoPageFixtures) {
    SCOPED_TRACE(name);
    const TwoPageTable two = twoPageTable(name);
    testing::ScratchFolder scratch("lumbrel-table-shape");
    const std::optional<mdb::TableShape> intact = DefinitionCopy(two).read(scratch);
    ASSERT_TRUE(intact);
    ASSERT_GE(intact->columns.size(), 2u);
    DefinitionCopy copy(two);
    // The first column's number, stored first, moved past every other.
    const std::uint64_t number = copy.columnEntries() + two.fmt.col_num_offset;
    const std::uint32_t was = copy.get(number, 2);
    ASSERT_LT(was, 256u);
    copy.put(number, was + 256, 2);
    const std::optional<mdb::TableShape> moved = copy.read(scratch);
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->columns.size(), intact->columns.size());
    EXPECT_EQ(moved->columns.back().name, intact->columns.front().name);
    EXPECT_EQ(moved->columns.back().number, static_cast<int>(was) + 256);
    EXPECT_EQ(moved->columns.front().name, intact->columns[1].name);
  }
}

// A page map of the first kind lists the pages whose bits are set, counted from the page its
// header names. Its bits are passed over in chunks and words where they are all 0: a bit is
// found wherever it stands, at the edges of either, in maps of every length.
TEST(PageMap, EveryBitIsFoundWhereverItStands) {
  constexpr std::uint32_t kFirst = 0x10203;
  for (const std::size_t length : {1, 7, 8, 9, 255, 256, 257, 600, 4092}) {
    for (const std::size_t at : {0, 1, 7, 8, 31, 32, 255, 256, 257, 511, 512, 4091}) {
      if (at >= length) {
        continue;
      }
      for (const unsigned bit : {0U, 3U, 7U}) {
        std::string map(5 + length, '\0');
        for (std::size_t b = 0; b < 4; ++b) {
          map[1 + b] = static_cast<char>((kFirst >> (8 * b)) & 0xFF);
        }
        map[5 + at] = static_cast<char>(1U << bit);
        // A second bit at the very end, when it is another byte.
        std::vector<unsigned long> expected{kFirst + 8 * at + bit};
        if (at + 1 < length) {
          map.back() = '\x80';
          expected.push_back(kFirst + 8 * (length - 1) + 7);
        }
        SCOPED_TRACE(::testing::Message()
                     << "map of " << length << " bytes, bit " << bit << " of byte " << at);
        EXPECT_EQ(mdb::dataPages(nullptr, map), expected);
      }
    }
  }
  EXPECT_EQ(mdb::dataPages(nullptr, std::string(5 + 4092, '\0')), std::vector<unsigned long>{});
  // Every bit set, across words and a chunk's end: every page, in order.
  for (const std::size_t length : {20, 300}) {
    std::string full(5 + length, '\xFF');
    full[0] = '\0';
    for (std::size_t b = 0; b < 4; ++b) {
      full[1 + b] = static_cast<char>((kFirst >> (8 * b)) & 0xFF);
    }
    std::vector<unsigned long> every(8 * length);
    for (std::size_t k = 0; k < every.size(); ++k) {
      every[k] = kFirst + k;
    }
    EXPECT_EQ(mdb::dataPages(nullptr, full), every) << length << " bytes";
  }
  // A range of pages: those of the full list within it, whatever bytes its ends fall in.
  std::string some(5 + 300, '\0');
  for (std::size_t b = 0; b < 4; ++b) {
    some[1 + b] = static_cast<char>((kFirst >> (8 * b)) & 0xFF);
  }
  for (std::size_t i = 5; i < some.size(); i += 3) {
    some[i] = static_cast<char>(0xA5 ^ i);
  }
  const std::vector<unsigned long> all = mdb::dataPages(nullptr, some);
  ASSERT_GT(all.size(), 100U);
  for (const std::uint64_t from :
       {0UL, 1UL, kFirst + 0UL, kFirst + 5UL, kFirst + 8UL, kFirst + 1001UL, kFirst + 2400UL}) {
    for (const std::uint64_t to : {kFirst + 0UL, kFirst + 7UL, kFirst + 9UL, kFirst + 1001UL,
                                   kFirst + 2399UL, kFirst + 2400UL, kFirst + 5000UL}) {
      std::vector<unsigned long> within;
      std::copy_if(all.begin(), all.end(), std::back_inserter(within),
                   [&](unsigned long p) { return p >= from && p < to; });
      EXPECT_EQ(mdb::dataPages(nullptr, some, from, to), within) << from << " to " << to;
    }
  }
}

// Numbers of the pages are read in every width Jet stores them, least significant byte first,
// every byte counted in full (none taken as a sign).
TEST(LittleEndian, EveryWidth) {
  const unsigned char bytes[] = {0x81, 0xFF, 0x7F, 0xC0, 0x01};
  EXPECT_EQ(lumbrel::littleEndian(bytes, 1), 0x81U);
  EXPECT_EQ(lumbrel::littleEndian(bytes, 2), 0xFF81U);
  EXPECT_EQ(lumbrel::littleEndian(bytes, 3), 0x7FFF81U);
  EXPECT_EQ(lumbrel::littleEndian(bytes, 4), 0xC07FFF81U);
  EXPECT_EQ(lumbrel::littleEndian(bytes + 1, 4), 0x01C07FFFU);
  EXPECT_EQ(lumbrel::littleEndian(bytes, 0), 0U);
}

}  // namespace
}  // namespace lumbrel
