// What the reader makes of what the file holds where libmdb would make it otherwise: names read
// whole, tables known as Jet's own by their flags, every index with its keys, dates SQL Server
// cannot hold counted. Where no fixture shows a case, a copy of one is patched.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "source/early_dates.h"
#include "source/mdb_raii.h"
#include "source/schema_questions.h"
#include "source/source_connection.h"
#include "source/stored_objects.h"
#include "source/table_definition.h"
#include "support/fixture_path.h"
#include "support/scratch_folder.h"
#include "support/utf16_bytes.h"

namespace lumbrel {
namespace {

using testing::bytesOf;
using testing::fixture;

using testing::utf16;

// Replaces each occurrence of `from` in bytes [begin, end) by `to`, of the same length; how many.
int replaceAll(std::vector<char>& bytes, const std::string& from, const std::string& to,
               std::size_t begin = 0, std::size_t end = std::string::npos) {
  EXPECT_EQ(from.size(), to.size());
  end = std::min(end, bytes.size());
  int replaced = 0;
  for (auto at = bytes.begin() + static_cast<std::ptrdiff_t>(begin);;) {
    at =
        std::search(at, bytes.begin() + static_cast<std::ptrdiff_t>(end), from.begin(), from.end());
    if (at == bytes.begin() + static_cast<std::ptrdiff_t>(end)) {
      return replaced;
    }
    std::copy(to.begin(), to.end(), at);
    ++replaced;
  }
}

// The pages of a table's definition in the file, first to last.
std::vector<unsigned long> definitionPages(const std::string& path, const std::string& table) {
  const mdb::Handle mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
  EXPECT_TRUE(mdb);
  const auto objects = mdb::readStoredObjects(mdb.get());
  EXPECT_TRUE(objects);
  const mdb::StoredObject* object = mdb::findStoredTable(*objects, table);
  EXPECT_NE(object, nullptr);
  std::vector<unsigned long> pages;
  const std::vector<char> bytes = bytesOf(path);
  const auto page_size = static_cast<std::size_t>(mdb->fmt->pg_size);
  for (unsigned long page = mdb::definitionPage(*object); page != 0 && pages.size() < 16;) {
    pages.push_back(page);
    const auto* next = reinterpret_cast<const unsigned char*>(bytes.data() + page * page_size + 4);
    page = next[0] | next[1] << 8 | next[2] << 16 | static_cast<unsigned long>(next[3]) << 24;
  }
  return pages;
}

std::vector<std::string> tableNames(const Catalogue& cat) {
  std::vector<std::string> names;
  for (const Table& t : cat.tables) {
    names.push_back(t.name);
  }
  return names;
}

std::vector<std::string> columnNames(const Table& table) {
  std::vector<std::string> names;
  for (const Column& c : table.columns) {
    names.push_back(c.name);
  }
  return names;
}

// testV2000.mdb with Table3 and Table4 renamed to names that differ only outside the BMP, and
// four of Table2's columns renamed to names that differ only outside the BMP or after a NUL:
// libmdb would make "Tabl??" of both tables and "column??" and "column" of the columns.
class PatchedNames : public ::testing::Test {
 protected:
  static constexpr std::size_t kPageSize = 4096;

  std::vector<char> patched() const {
    const std::string source = fixture("real/testV2000.mdb");
    std::vector<char> bytes = bytesOf(source);
    EXPECT_GT(replaceAll(bytes, utf16(u"Table3"), utf16(u"Tabl😀")), 0);
    EXPECT_GT(replaceAll(bytes, utf16(u"Table4"), utf16(u"Tabl😁")), 0);
    for (const unsigned long page : definitionPages(source, "Table2")) {
      const std::size_t begin = page * kPageSize;
      EXPECT_EQ(
          replaceAll(bytes, utf16(u"column12"), utf16(u"column😀"), begin, begin + kPageSize) +
              replaceAll(bytes, utf16(u"column13"), utf16(u"column😁"), begin, begin + kPageSize) +
              replaceAll(bytes, utf16(u"column15"), utf16(std::u16string_view(u"column\0a", 8)),
                         begin, begin + kPageSize) +
              replaceAll(bytes, utf16(u"column16"), utf16(std::u16string_view(u"column\0b", 8)),
                         begin, begin + kPageSize),
          page == definitionPages(source, "Table2").front() ? 4 : 0);
    }
    return bytes;
  }

  testing::ScratchFolder scratch_{"lumbrel-reader-truth"};
};

TEST_F(PatchedNames, NamesOutsideTheBmpAndAfterANulStayApart) {
  const Catalogue cat = openDB(scratch_.write("names.mdb", patched())).catalogue;
  EXPECT_EQ(tableNames(cat), (std::vector<std::string>{"Table1", "Table2", "Tabl😀", "Tabl😁"}));
  EXPECT_EQ(columnNames(findTable(cat, "Tabl😀")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(columnNames(findTable(cat, "Tabl😁")), (std::vector<std::string>{"name", "data"}));
  EXPECT_EQ(getInxArr(cat, "Tabl😀"), (std::vector<std::string>{"id", "PrimaryKey"}));
  const std::vector<std::string> columns = columnNames(findTable(cat, "Table2"));
  ASSERT_EQ(columns.size(), 89u);
  EXPECT_EQ(columns[11], "column😀");
  EXPECT_EQ(columns[12], "column😁");
  EXPECT_EQ(columns[14], std::string("column\0a", 8));
  EXPECT_EQ(columns[15], std::string("column\0b", 8));
}

// Two tables or two columns that read alike would make one of two: the file is refused, naming
// them, rather than read with one lost.
TEST_F(PatchedNames, NamesThatReadAlikeAreRefused) {
  const std::string source = fixture("real/testV2000.mdb");
  std::vector<char> tables = bytesOf(source);
  ASSERT_GT(replaceAll(tables, utf16(u"Table4"), utf16(u"table3")), 0);
  try {
    openDB(scratch_.write("tables.mdb", tables));
    ADD_FAILURE() << "two tables named alike were read";
  } catch (const SourceError& e) {
    EXPECT_NE(std::string(e.what()).find("两个表同名"), std::string::npos) << e.what();
  }

  std::vector<char> columns = bytesOf(source);
  const std::size_t first = definitionPages(source, "Table2").front() * kPageSize;
  ASSERT_EQ(replaceAll(columns, utf16(u"column13"), utf16(u"column12"), first, first + kPageSize),
            1);
  try {
    openDB(scratch_.write("columns.mdb", columns));
    ADD_FAILURE() << "two columns named alike were read";
  } catch (const SourceError& e) {
    EXPECT_NE(std::string(e.what()).find("两个字段同名 [column12]"), std::string::npos) << e.what();
  }
}

// A user may call a table MSys…: Jet's own tables are known by their flags.
TEST_F(PatchedNames, UserTablesNamedLikeJetsOwnAreKept) {
  std::vector<char> bytes = bytesOf(fixture("real/testV2000.mdb"));
  ASSERT_GT(replaceAll(bytes, utf16(u"Table1"), utf16(u"MSysT1")), 0);
  ASSERT_GT(replaceAll(bytes, utf16(u"Table3"), utf16(u"msys_3")), 0);
  const Catalogue cat = openDB(scratch_.write("msys.mdb", bytes)).catalogue;
  EXPECT_EQ(tableNames(cat), (std::vector<std::string>{"msys_3", "MSysT1", "Table2", "Table4"}));
  EXPECT_EQ(columnNames(findTable(cat, "MSysT1")).size(), 9u);
}

const Catalogue& catalogueOf(const std::string& relative) {
  static std::map<std::string, Catalogue> read;
  auto it = read.find(relative);
  if (it == read.end()) {
    it = read.emplace(relative, openDB(fixture(relative)).catalogue).first;
  }
  return it->second;
}

std::vector<std::string> keyNames(const Index& index) {
  std::vector<std::string> names;
  for (const IndexColumn& c : index.columns) {
    names.push_back(c.name);
  }
  return names;
}

// Jet 4 lists an index with its own number and, apart, the number of the entry holding its keys;
// an index whose two numbers differ is read from the entry it names.
TEST(ReaderTruth, EveryIndexIsReadFromTheEntryItNames) {
  struct Want {
    const char* file;
    const char* table;
    const char* index;
    std::vector<std::string> keys;
    bool primary_key;
    bool unique;
  };
  const Want wants[] = {
      {"real/testIndexPropertiesV2000.mdb",
       "TableIgnoreNulls2",
       "DataIndex",
       {"data1", "data2"},
       false,
       false},
      {"real/testIndexPropertiesV2000.mdb", "TableIgnoreNulls2", "PrimaryKey", {"row"}, true, true},
      {"real/testIndexPropertiesV2000.mdb",
       "TableUnique1_temp",
       "DataIndex",
       {"data"},
       false,
       true},
      {"real/testIndexPropertiesV2000.mdb", "TableUnique1_temp", "PrimaryKey", {"row"}, true, true},
      {"real/testIndexPropertiesV2000.mdb",
       "TableUnique2_temp",
       "DataIndex",
       {"data1", "data2"},
       false,
       true},
      {"real/testIndexPropertiesV2000.mdb", "TableUnique2_temp", "PrimaryKey", {"row"}, true, true},
      {"real/delColTestV2000.mdb", "Table1", "id2", {"id2"}, false, false},
  };
  for (const Want& want : wants) {
    SCOPED_TRACE(std::string(want.file) + " " + want.table + " " + want.index);
    const Table& table = findTable(catalogueOf(want.file), want.table);
    const auto index = std::find_if(table.indexes.begin(), table.indexes.end(),
                                    [&](const Index& i) { return i.name == want.index; });
    ASSERT_NE(index, table.indexes.end());
    EXPECT_EQ(keyNames(*index), want.keys);
    EXPECT_EQ(index->primary_key, want.primary_key);
    EXPECT_EQ(index->unique, want.unique);
  }
  // With its primary key, the key column is not nullable in the script.
  EXPECT_EQ(
      getPrimaryKey(catalogueOf("real/testIndexPropertiesV2000.mdb"), "TableIgnoreNulls2", "row"),
      "PrimaryKey");
  // No fixture leaves an index unread.
  for (const std::string& file : testing::everyMdbFixture()) {
    if (file.find("rows300k") != std::string::npos) {
      continue;  // one table, no index: the slowest to read
    }
    EXPECT_EQ(openDB(file).catalogue.warnings, std::vector<std::string>{}) << file;
  }
}

TEST(ReaderTruth, DatesBefore1753AreCounted) {
  const Table& table = findTable(catalogueOf("real/DateTestDatabase.mdb"), "DateTest");
  for (const Column& c : table.columns) {
    SCOPED_TRACE(c.name);
    // Row 4 holds 0632-01-01 in each of the three Date/Time columns; row 3 a date after 1753.
    EXPECT_EQ(c.early_dates, c.data_type == oledb::kDate ? 1 : 0);
  }
  EXPECT_EQ(findTable(catalogueOf("synthetic/edge.mdb"), "AllTypes").columns[8].early_dates, 0);

  // Days since 30 December 1899; before it the fraction still counts the hours forward.
  EXPECT_FALSE(mdb::isBefore1753(0));
  EXPECT_FALSE(mdb::isBefore1753(-53688));       // 1 January 1753
  EXPECT_FALSE(mdb::isBefore1753(-53688.99));    // 1 January 1753, 23:45
  EXPECT_TRUE(mdb::isBefore1753(-53689));        // 31 December 1752
  EXPECT_TRUE(mdb::isBefore1753(-463126));       // 1 January 632
  EXPECT_FALSE(mdb::isBefore1753(-53688.9999));  // 1 January 1753, just before midnight
  EXPECT_TRUE(mdb::isBefore1753(-53689.0001));   // 31 December 1752, just after midnight
  EXPECT_TRUE(mdb::isBefore1753(-std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(mdb::isBefore1753(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(mdb::isBefore1753(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(mdb::isBefore1753(2958465.99));  // 31 December 9999
}

// Each table's row count as its definition records it, the total a copy's progress counts
// towards: the counts the fixtures are made with, and a count written over in a copy of a file,
// which is read as written rather than counted from the rows.
TEST(ReaderTruth, RowCountsAsTheDefinitionRecordsThem) {
  struct Case {
    const char* file;
    const char* table;
    std::int64_t rows;
  };
  const Case cases[] = {
      {"synthetic/rows300k.mdb", "Big", 300'000},
      {"synthetic/edge.mdb", "AllTypes", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findTable(catalogueOf(c.file), c.table).recorded_rows, c.rows) << c.file;
  }

  const std::string source = fixture("synthetic/edge.mdb");
  std::size_t at = 0;
  {
    const mdb::Handle mdb(mdb_open(source.c_str(), MDB_NOFLAGS));
    ASSERT_TRUE(mdb);
    at = definitionPages(source, "AllTypes").front() * static_cast<std::size_t>(mdb->fmt->pg_size) +
         mdb->fmt->tab_num_rows_offset;
  }
  struct Written {
    std::uint32_t count;
    std::int64_t read;
  };
  // Fewer than the rows (an out-of-date count), none, and the most the field holds.
  for (const Written w : {Written{2, 2}, Written{0, 0}, Written{0xFFFFFFFF, 4294967295}}) {
    std::vector<char> bytes = bytesOf(source);
    for (int i = 0; i < 4; ++i) {
      bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(w.count >> (8 * i) & 0xFF);
    }
    const testing::ScratchFolder scratch("lumbrel-row-counts");
    const Catalogue cat = openDB(scratch.write("counts.mdb", bytes)).catalogue;
    EXPECT_EQ(findTable(cat, "AllTypes").recorded_rows, w.read) << w.count;
    EXPECT_EQ(findTable(cat, "Customers").recorded_rows,
              findTable(catalogueOf("synthetic/edge.mdb"), "Customers").recorded_rows);
  }
}

// Variable-length Binary columns are told from fixed ones; a Yes/No is never null.
TEST(ReaderTruth, BinaryLengthKindAndYesNoNullability) {
  const Table& types = findTable(catalogueOf("synthetic/edge.mdb"), "AllTypes");
  const auto col = [&](const std::string& name) {
    return *std::find_if(types.columns.begin(), types.columns.end(),
                         [&](const Column& c) { return c.name == name; });
  };
  EXPECT_FALSE(col("cBinary").fixed_length);
  EXPECT_FALSE(col("cBoolean").nullable);
  EXPECT_TRUE(col("cInt").nullable);
}

}  // namespace
}  // namespace lumbrel
