#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/error.h"
#include "damaged_messages.h"
#include "source/catalogue_json.h"
#include "source/catalogue_reader.h"
#include "source/catalogue_wire.h"
#include "source/file_checks.h"
#include "source/isolated_reader.h"
#include "source/little_endian.h"
#include "source/mdb_raii.h"
#include "source/source_connection.h"
#include "source/stored_objects.h"
#include "source/table_definition.h"
#include "source/table_shape.h"
#include "support/fixture_path.h"
#include "support/scratch_folder.h"

namespace lumbrel {
namespace {

namespace fs = std::filesystem;
using testing::bytesOf;
using testing::damagedMessage;
using testing::fixture;
using testing::quoted;

struct Fixture {
  const char* name;
  std::size_t page;
};
// Small files of both page sizes, so that every case stays quick under the sanitizers too.
constexpr Fixture kFixtures[] = {{"real/indexTestV1997.mdb", 2048},
                                 {"real/compIndexTestV2000.mdb", 4096}};

// Every message by which a run may refuse a damaged copy at `path` of a file whose catalogue is
// `intact`: the reader's, or the one for a reading process that libmdb ended.
std::set<std::string> refusals(const std::string& path, const Catalogue& intact) {
  std::set<std::string> out = testing::readerRefusals(path, intact);
  out.insert(testing::readerEndedMessage(path));
  return out;
}

// The catalogue without the file's name, to compare what two files hold.
nlohmann::ordered_json content(const Catalogue& cat) {
  nlohmann::ordered_json doc = catalogueToJson(cat);
  doc.erase("file");
  return doc;
}

// Expects two catalogues to hold the same, naming the first entry of each part that differs
// rather than printing both catalogues whole.
void expectSameContent(const Catalogue& got, const Catalogue& want) {
  const nlohmann::ordered_json a = content(got);
  const nlohmann::ordered_json b = content(want);
  if (a == b) {
    return;
  }
  for (const auto& [key, expected] : b.items()) {
    const nlohmann::ordered_json& actual = a.contains(key) ? a[key] : nlohmann::ordered_json();
    if (actual == expected) {
      continue;
    }
    if (!actual.is_array() || !expected.is_array()) {
      ADD_FAILURE() << key << ": " << actual.dump() << " instead of " << expected.dump();
      continue;
    }
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) {
      ++i;
    }
    ADD_FAILURE() << key << " (" << actual.size() << " instead of " << expected.size()
                  << ") differ from entry " << i << ": "
                  << (i < actual.size() ? actual[i].dump().substr(0, 600) : "none")
                  << " instead of "
                  << (i < expected.size() ? expected[i].dump().substr(0, 600) : "none");
  }
}

// The intact catalogue as a damaged copy may read whole: but for the count of early dates of each
// table whose warning `read` gives (a damaged page of the table's rows), uncounted.
Catalogue intactButUncounted(const Catalogue& intact, const Catalogue& read) {
  Catalogue expected = intact;
  for (Table& table : expected.tables) {
    const std::string warning = "表 [" + table.name +
                                "] 的数据页有的已损坏,无法读取其全部行:早于 1753 "
                                "年的日期没有检查完,该表的数据导入可能失败";
    if (std::find(read.warnings.begin(), read.warnings.end(), warning) == read.warnings.end()) {
      continue;
    }
    expected.warnings.push_back(warning);
    for (Column& column : table.columns) {
      if (column.data_type == oledb::kDate) {
        column.early_dates = kUncountedDates;
      }
    }
  }
  return expected;
}

// Damaged copies of the fixtures, written to a temporary folder removed after each test.
class DamagedFiles : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::vector<char>& bytes) {
    return scratch_.write(name, bytes);
  }

  // Opens a damaged copy of a file as a run does (in reading processes) and checks that it ends
  // in one of three ways: refused with one of `refusals`; read as the intact file reads, its
  // warnings included; or, for a damaged page of a table's rows, read whole but for that table's
  // count of early dates, with the warning that names the table. Never a part of the catalogue
  // without a word. Returns the message when refused, nullopt when read.
  static std::optional<std::string> refusedOrWhole(const std::string& path,
                                                   const Catalogue& intact) {
    try {
      const Catalogue cat = openDB(path).catalogue;
      const Catalogue expected = intactButUncounted(intact, cat);
      expectSameContent(cat, expected);
      EXPECT_EQ(cat.warnings, expected.warnings);
      return std::nullopt;
    } catch (const SourceError& e) {
      EXPECT_TRUE(refusals(path, intact).contains(e.what())) << e.what();
      return e.what();
    }
  }

  testing::ScratchFolder scratch_{"lumbrel-damaged"};
};

TEST_F(DamagedFiles, TruncatedAtPageBoundaries) {
  for (const Fixture& f : kFixtures) {
    const std::vector<char> whole = bytesOf(fixture(f.name));
    const Catalogue intact = openDB(fixture(f.name)).catalogue;
    const std::size_t pages = whole.size() / f.page;
    for (const std::size_t keep :
         {std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{8}, pages / 2, pages - 1}) {
      SCOPED_TRACE(std::string(f.name) + " cut after page " + std::to_string(keep));
      const std::vector<char> cut(whole.begin(),
                                  whole.begin() + static_cast<std::ptrdiff_t>(keep * f.page));
      const std::string path = write("cut.mdb", cut);
      const std::optional<std::string> refused = refusedOrWhole(path, intact);
      // The last page may hold only rows: then the catalogue is whole. Otherwise what the
      // catalogue needs lies in what is cut away.
      if (keep != pages - 1) {
        EXPECT_TRUE(refused);
      }
    }
  }
}

// A page of a file overwritten (zeros, 0xFF bytes, noise) is either refused with the message
// naming what cannot be read, or missed by everything the catalogue is read from: the file then
// reads exactly as the intact one. Every page of three small files (both page sizes;
// relationships, column defaults and required columns). Of nwind.mdb (1,465 pages; stored
// queries), zeroed: every table definition, every data page of the three system tables the
// reader reads, and every 13th page besides (its long values, which hold column properties and
// query texts, are sampled so; the pages among them known to matter are in
// KnownPagesNameWhatIsLost): a sample, so that the test stays within a minute in the sanitizer
// build.
TEST_F(DamagedFiles, EveryPageOverwritten) {
  struct Fill {
    const char* name;
    char (*byte)(std::size_t);
  };
  const Fill zeros{"zeros", [](std::size_t) { return '\0'; }};
  const Fill fills[] = {
      zeros,
      {"ones", [](std::size_t) { return static_cast<char>(0xFF); }},
      {"noise", [](std::size_t i) { return static_cast<char>((i * 2654435761u) >> 13); }},
  };
  struct Sweep {
    const char* name;
    std::size_t page;
    bool every_page;  // else the pages that matter and a stride, zeroed only
  };
  const Sweep sweeps[] = {{"real/indexTestV1997.mdb", 2048, true},
                          {"real/compIndexTestV2000.mdb", 4096, true},
                          {"synthetic/edge.mdb", 4096, true},
                          {"real/nwind.mdb", 2048, false}};
  for (const Sweep& sweep : sweeps) {
    const std::string source = fixture(sweep.name);
    const std::vector<char> whole = bytesOf(source);
    const Catalogue intact = openDB(source).catalogue;
    const std::size_t pages = whole.size() / sweep.page;
    std::vector<std::size_t> chosen;
    if (sweep.every_page) {
      for (std::size_t p = 1; p < pages; ++p) {
        chosen.push_back(p);
      }
    } else {
      std::set<unsigned long> system_tables;
      {
        const mdb::Handle mdb(mdb_open(source.c_str(), MDB_NOFLAGS));
        ASSERT_TRUE(mdb);
        const auto objects = mdb::readStoredObjects(mdb.get());
        ASSERT_TRUE(objects);
        for (const char* name : {"MSysObjects", "MSysRelationships", "MSysQueries"}) {
          const mdb::StoredObject* table = mdb::findStoredTable(*objects, name);
          ASSERT_NE(table, nullptr) << name;
          system_tables.insert(mdb::definitionPage(*table));
        }
      }
      constexpr std::size_t kStride = 13;
      for (std::size_t p = 1; p < pages; ++p) {
        const char* at = whole.data() + p * sweep.page;
        const unsigned long owner = littleEndian(reinterpret_cast<const unsigned char*>(at) + 4, 4);
        if (p % kStride == 0 || at[0] == 0x02 || (at[0] == 0x01 && system_tables.contains(owner))) {
          chosen.push_back(p);
        }
      }
    }
    for (const Fill& fill : fills) {
      if (!sweep.every_page && std::string(fill.name) != zeros.name) {
        continue;
      }
      int refused = 0;
      for (const std::size_t p : chosen) {
        SCOPED_TRACE(std::string(sweep.name) + " page " + std::to_string(p) + " " + fill.name);
        std::vector<char> bytes = whole;
        for (std::size_t i = p * sweep.page; i < (p + 1) * sweep.page; ++i) {
          bytes[i] = fill.byte(i);
        }
        refused += refusedOrWhole(write("page.mdb", bytes), intact) ? 1 : 0;
      }
      // Page 2 holds the definition of the object list: losing it is always fatal.
      EXPECT_GT(refused, 0) << sweep.name << " " << fill.name;
    }
  }
}

// Zeroed pages that once went unnoticed (the file read without a word, with less in it): each is
// refused, and the message names the part that cannot be read.
TEST_F(DamagedFiles, KnownPagesNameWhatIsLost) {
  struct Case {
    const char* name;
    std::size_t page_size;
    std::size_t page;
    const char* part;
    const char* was_lost;
  };
  const Case cases[] = {
      {"synthetic/edge.mdb", 4096, 23, "表 [Orders] 的字段属性(默认值、必填等)",
       "the properties of Orders, on a long-value page: its defaults and a required column"},
      {"synthetic/edge.mdb", 4096, 35, "其中的关系", "the only data page of MSysRelationships"},
      {"real/indexTestV1997.mdb", 2048, 49, "其中的关系", "both foreign keys"},
      {"real/indexTestV1997.mdb", 2048, 53, "表 [Table1] 的字段属性(默认值、必填等)",
       "Table1's column properties"},
      {"real/nwind.mdb", 2048, 18, "其中的对象列表", "a data page of MSysObjects"},
      {"real/nwind.mdb", 2048, 20, "其中保存的查询", "a data page of MSysQueries"},
      {"real/nwind.mdb", 2048, 93, "其中保存的查询", "another data page of MSysQueries"},
      {"real/nwind.mdb", 2048, 21, "其中保存的查询", "query texts on a long-value page"},
      {"real/nwind.mdb", 2048, 591, "其中的关系", "the data page of MSysRelationships"},
      {"real/nwind.mdb", 2048, 725, "表 [Categories] 的字段属性(默认值、必填等)",
       "Categories' column properties"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " page " + std::to_string(c.page) + ": " + c.was_lost);
    std::vector<char> bytes = bytesOf(fixture(c.name));
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(c.page * c.page_size), c.page_size,
                '\0');
    const std::string path = write("page.mdb", bytes);
    try {
      openDB(path);
      ADD_FAILURE() << "opened";
    } catch (const SourceError& e) {
      EXPECT_EQ(std::string(e.what()), damagedMessage(path, c.part));
    }
  }
}

// Rows of Jet's own tables lost with no page to show for it: their entries in the page's row
// list flagged as deleted, and in some cases the definition's row count lowered to match. Each
// case is caught by its own check of what the file promises: the row count; each relationship's
// count of columns; the relationships and the queries that MSysObjects lists.
TEST_F(DamagedFiles, SystemRowsLost) {
  struct Case {
    const char* name;
    const char* table;
    std::vector<std::size_t> rows;  // on the table's first data page; empty: every row there
    bool count_too;                 // the definition counts as many rows fewer
    const char* part;
    const char* caught_by;
  };
  const Case cases[] = {
      {"synthetic/edge.mdb", "MSysRelationships", {2}, false, "其中的关系", "the row count"},
      {"synthetic/edge.mdb",
       "MSysRelationships",
       {2},
       true,
       "其中的关系",
       "CompositeRel's count of two columns"},
      {"synthetic/edge.mdb",
       "MSysRelationships",
       {3},
       true,
       "其中的关系",
       "LooseRel, listed in MSysObjects"},
      {"real/nwind.mdb",
       "MSysQueries",
       {},
       true,
       "其中保存的查询",
       "the queries listed in MSysObjects"},
      {"real/nwind.mdb", "MSysQueries", {5}, false, "其中保存的查询", "the row count"},
      {"real/nwind.mdb", "MSysObjects", {0}, false, "其中的对象列表", "the row count"},
  };
  constexpr unsigned kDeleted = 0x4000;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.table + ", caught by " + c.caught_by);
    const std::string source = fixture(c.name);
    std::size_t page_size = 0;
    std::size_t row_count_at = 0;  // in a data page; the row list follows
    std::size_t rows_at = 0;       // in a definition page
    unsigned long definition = 0;
    {
      const mdb::Handle mdb(mdb_open(source.c_str(), MDB_NOFLAGS));
      ASSERT_TRUE(mdb);
      page_size = static_cast<std::size_t>(mdb->fmt->pg_size);
      row_count_at = mdb->fmt->row_count_offset;
      rows_at = mdb->fmt->tab_num_rows_offset;
      const auto objects = mdb::readStoredObjects(mdb.get());
      ASSERT_TRUE(objects);
      const mdb::StoredObject* table = mdb::findStoredTable(*objects, c.table);
      ASSERT_NE(table, nullptr);
      definition = mdb::definitionPage(*table);
    }
    std::vector<char> bytes = bytesOf(source);
    auto* file = reinterpret_cast<unsigned char*>(bytes.data());
    std::size_t page = 1;
    while (page * page_size < bytes.size() &&
           !(file[page * page_size] == 0x01 &&
             littleEndian(file + page * page_size + 4, 4) == definition)) {
      ++page;
    }
    ASSERT_LT(page * page_size, bytes.size()) << "no data page";
    unsigned char* data = file + page * page_size;
    std::vector<std::size_t> rows = c.rows;
    if (rows.empty()) {
      rows.resize(littleEndian(data + row_count_at, 2));
      std::iota(rows.begin(), rows.end(), std::size_t{0});
    }
    for (const std::size_t row : rows) {
      data[row_count_at + 2 + 2 * row + 1] |= kDeleted >> 8;
    }
    if (c.count_too) {
      unsigned char* count = file + definition * page_size + rows_at;
      const std::uint32_t lowered =
          littleEndian(count, 4) - static_cast<std::uint32_t>(rows.size());
      for (std::size_t i = 0; i < 4; ++i) {
        count[i] = static_cast<unsigned char>(lowered >> (8 * i));
      }
    }
    const std::string path = write("rows.mdb", bytes);
    try {
      openDB(path);
      ADD_FAILURE() << "opened";
    } catch (const SourceError& e) {
      EXPECT_EQ(std::string(e.what()), damagedMessage(path, c.part));
    }
  }
}

// Read by two processes side by side, each page of a file overwritten with noise ends as it ends
// when one process reads it: refused with the damaged-file message by both, or read whole, the same
// catalogue by both. (Which damaged table the message names may differ.)
TEST_F(DamagedFiles, TwoReadersRefuseWhatOneRefuses) {
  const std::string name = "synthetic/edge.mdb";  // 13 tables, shared out between the readers
  const std::vector<char> whole = bytesOf(fixture(name));
  const Catalogue intact = openDB(fixture(name)).catalogue;
  constexpr std::size_t kPage = 4096;
  const auto readWith = [&](const std::string& path, unsigned readers) -> std::optional<Catalogue> {
    try {
      return readCatalogueIsolated(path, checkSourceFile(path), catalogueReadLimits(0), readers);
    } catch (const SourceError& e) {
      std::set<std::string> allowed = refusals(path, intact);
      allowed.insert(damagedMessage(path, "其中的对象(各读取进程读到的内容不一致)"));
      EXPECT_TRUE(allowed.contains(e.what())) << e.what();
      return std::nullopt;
    }
  };
  int refused = 0;
  for (std::size_t p = 1; p < whole.size() / kPage; ++p) {
    SCOPED_TRACE(name + " page " + std::to_string(p));
    std::vector<char> bytes = whole;
    for (std::size_t i = p * kPage; i < (p + 1) * kPage; ++i) {
      bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    const std::string path = write("page.mdb", bytes);
    const std::optional<Catalogue> one = readWith(path, 1);
    const std::optional<Catalogue> two = readWith(path, 2);
    ASSERT_EQ(one.has_value(), two.has_value());
    if (one) {
      expectSameContent(*two, *one);
      expectSameContent(*one, intactButUncounted(intact, *one));
    } else {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
}

TEST_F(DamagedFiles, HeaderFieldsChanged) {
  const auto notAccess = [](const std::string& path) {
    return "文件 " + quoted(path) + " 不是 Access 数据库(.mdb)文件,请选择一个 .mdb 文件。";
  };
  // A Jet file of version 0 or 1 made version 2 or 3 (an .accdb's numbers), or 0xFE or 0xFF.
  const auto unknownVersion = [](const std::string& path) {
    const unsigned char version = static_cast<unsigned char>(bytesOf(path)[0x14]);
    return "文件 " + quoted(path) + " 的文件头写着本工具不认识的 Access 版本(Jet " +
           std::to_string(version) +
           "),可能已损坏,无法读取;请先在 Access 中“压缩和修复数据库”,或另存为 Access "
           "2002-2003 格式(.mdb)后再试。";
  };
  const auto password = [](const std::string& path) {
    return "数据库 " + quoted(path) +
           " 设有数据库密码,无法读取;请在 Access 中撤消数据库密码后再试。";
  };
  struct HeaderCase {
    const char* name;
    std::size_t offset;
    unsigned char value;
    std::function<std::string(const std::string&)> message;
  };
  const HeaderCase cases[] = {
      {"magic", 0x01, 0x7F, notAccess},
      {"kind", 0x04, 'X', notAccess},
      {"version 2007", 0x14, 0x02, unknownVersion},
      {"version unknown", 0x14, 0xFF, unknownVersion},
      {"scrambled part", 0x50, 0x5A, password},
  };
  for (const Fixture& f : kFixtures) {
    const std::vector<char> whole = bytesOf(fixture(f.name));
    for (const HeaderCase& c : cases) {
      SCOPED_TRACE(std::string(f.name) + " " + c.name);
      std::vector<char> bytes = whole;
      bytes[c.offset] = static_cast<char>(bytes[c.offset] ^ c.value);
      const std::string path = write("header.mdb", bytes);
      try {
        openDB(path);
        ADD_FAILURE() << "opened";
      } catch (const SourceError& e) {
        EXPECT_EQ(std::string(e.what()), c.message(path));
      }
    }
  }
}

// The version an ACE header names: Access 2007 (2) to 2019 (6) are read like the .accdb they
// are; any other is refused as unknown, before libmdb sees the file. A password set in the
// header is found as in a Jet 4 file.
TEST_F(DamagedFiles, AceHeaders) {
  const std::vector<char> whole = bytesOf(fixture("real/ASampleDatabase.accdb"));
  {
    std::vector<char> bytes = whole;
    bytes[0x50] = static_cast<char>(bytes[0x50] ^ 0x5A);
    const std::string path = write("password.accdb", bytes);
    try {
      checkSourceFile(path);
      ADD_FAILURE() << "accepted";
    } catch (const SourceError& e) {
      EXPECT_EQ(std::string(e.what()),
                "数据库 " + quoted(path) +
                    " 设有数据库密码,无法读取;请在 Access 中撤消数据库密码后再试。");
    }
  }
  for (const unsigned char version : {0, 1, 2, 3, 4, 5, 6, 7, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(version));
    std::vector<char> bytes = whole;
    bytes[0x14] = static_cast<char>(version);
    const std::string path = write("version.accdb", bytes);
    if (version >= 2 && version <= 6) {
      EXPECT_EQ(checkSourceFile(path), SourceFormat::Ace);
      continue;
    }
    try {
      checkSourceFile(path);
      ADD_FAILURE() << "accepted";
    } catch (const SourceError& e) {
      EXPECT_EQ(std::string(e.what()),
                "文件 " + quoted(path) + " 的文件头写着本工具不认识的 Access 版本(ACE " +
                    std::to_string(version) +
                    "),可能已损坏,无法读取;请先在 Access 中“压缩和修复数据库”,或另存为 "
                    "Access 2002-2003 格式(.mdb)后再试。");
    }
  }
}

TEST_F(DamagedFiles, PageSizeOfTheOtherVersion) {
  // A Jet 3 file that says it is Jet 4, and the reverse: its pages are not where the header
  // puts them. Damage, not a password: the scrambled part of the header reads as one when its
  // layout is taken for the other version's.
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    std::vector<char> bytes = bytesOf(fixture(f.name));
    bytes[0x14] = static_cast<char>(f.page == 2048 ? 1 : 0);
    const std::string path = write("other.mdb", bytes);
    try {
      openDB(path);
      ADD_FAILURE() << "opened";
    } catch (const SourceError& e) {
      EXPECT_EQ(std::string(e.what()),
                "文件 " + quoted(path) +
                    " 已损坏(文件头所写的 Access 版本与其数据页的大小不符),无法读取;请先在 "
                    "Access 中“压缩和修复数据库”后再试。");
    }
  }
}

// Table definitions that claim more indexes or columns than the file could hold: libmdb would
// allocate an entry for each before reading any. Read in this process, so that a blow-up would
// show here rather than be ended by the child's limits.
TEST_F(DamagedFiles, DefinitionsClaimingMoreThanTheFileHolds) {
  struct Count {
    const char* name;
    std::uint16_t MdbFormatConstants::*offset;
  };
  const Count counts[] = {{"indexes", &MdbFormatConstants::tab_num_idxs_offset},
                          {"real indexes", &MdbFormatConstants::tab_num_ridxs_offset}};
  for (const Fixture& f : kFixtures) {
    const std::string source = fixture(f.name);
    std::uint16_t offsets[std::size(counts)] = {};
    {
      const mdb::Handle mdb(mdb_open(source.c_str(), MDB_NOFLAGS));
      ASSERT_TRUE(mdb);
      for (std::size_t i = 0; i < std::size(counts); ++i) {
        offsets[i] = mdb->fmt->*counts[i].offset;
      }
    }
    const std::vector<char> whole = bytesOf(source);
    const Catalogue intact = readCatalogue(source, checkSourceFile(source));
    for (std::size_t i = 0; i < std::size(counts); ++i) {
      SCOPED_TRACE(std::string(f.name) + " " + counts[i].name);
      std::vector<char> bytes = whole;
      // Every table definition but the object list's own (page 2).
      for (std::size_t p = 3; p < bytes.size() / f.page; ++p) {
        if (bytes[p * f.page] == 0x02) {
          const std::size_t at = p * f.page + offsets[i];
          bytes[at] = bytes[at + 1] = bytes[at + 2] = static_cast<char>(0xFF);
          bytes[at + 3] = 0x7F;
        }
      }
      const std::string path = write("counts.mdb", bytes);
      try {
        readCatalogue(path, checkSourceFile(path));
        ADD_FAILURE() << "read";
      } catch (const SourceError& e) {
        // The first user table in the file's order, or the relationships, read before the
        // tables: MSysRelationships' definition claims as much.
        std::set<std::string> definitions = {damagedMessage(path, "其中的关系")};
        for (const Table& table : intact.tables) {
          definitions.insert(damagedMessage(path, "表 [" + table.name + "] 的定义"));
        }
        EXPECT_TRUE(definitions.contains(e.what())) << e.what();
      }
    }
  }
}

// The catalogue read in a child process is the catalogue read in this one.
TEST(IsolatedReading, SameCatalogueAsReadInProcess) {
  for (const char* name : {"real/nwind.mdb", "real/queryTestV2000.mdb", "real/indexTestV1997.mdb",
                           "synthetic/edge.mdb"}) {
    SCOPED_TRACE(name);
    const std::string path = fixture(name);
    const Catalogue here = readCatalogue(path, checkSourceFile(path));
    const Catalogue there = openDB(path).catalogue;
    EXPECT_EQ(catalogueToJson(there), catalogueToJson(here));
    EXPECT_EQ(there.warnings, here.warnings);
  }
}

TEST(IsolatedReading, PackedAndJsonFormsKeepEveryField) {
  Catalogue cat;
  cat.file = "/tmp/x.mdb";
  cat.format = SourceFormat::Jet3;
  Column c;
  c.name = "bad \xFF\xFE bytes";
  c.ordinal = 1;
  c.data_type = oledb::kNumeric;
  c.max_length = 7;
  c.default_text = "\"new\"";
  c.nullable = false;
  c.auto_increment = true;
  c.increment = 5;
  c.long_binary = true;
  c.precision = 18;
  c.scale = 4;
  cat.tables.push_back({"t", {c}, {{"PrimaryKey", true, true, false, {{"a", true}}}}});
  cat.foreign_keys.push_back({"t", "r", "a", "u", "b", "CASCADE", "NO ACTION", std::nullopt});
  cat.views.push_back({"v", "SELECT a\r\nFROM t;\r\n", {"t.a"}});
  cat.warnings.push_back("a warning");

  const std::string packed = packCatalogue(cat);
  const Catalogue back = unpackCatalogue(packed);
  EXPECT_EQ(back.tables.at(0).columns.at(0).name, c.name);
  EXPECT_EQ(back.format, SourceFormat::Jet3);
  EXPECT_EQ(catalogueToJson(back), catalogueToJson(cat));
  EXPECT_EQ(back.warnings, cat.warnings);
  EXPECT_EQ(catalogueToJson(catalogueFromJson(catalogueToJson(cat))), catalogueToJson(cat));

  // What a child that died while writing leaves is refused, never half read.
  for (const std::size_t cut :
       {std::size_t{0}, std::size_t{5}, packed.size() / 2, packed.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_THROW(unpackCatalogue(std::string_view(packed).substr(0, cut)), std::runtime_error);
  }
  EXPECT_THROW(unpackCatalogue(packed + "x"), std::runtime_error);
}

}  // namespace
}  // namespace lumbrel

namespace lumbrel {
namespace {

// A damaged page of a table's data leaves its schema whole, but the count of its dates before
// 1753 would come out short: the catalogue says so in a warning instead, and counts nothing.
TEST_F(DamagedFiles, ADamagedDataPageIsNamedNotCountedShort) {
  const std::string source = fixture("real/DateTestDatabase.mdb");
  std::vector<char> bytes = bytesOf(source);
  const Catalogue intact = openDB(source).catalogue;
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kDataPageOfDateTest = 19;
  std::fill_n(bytes.begin() + kDataPageOfDateTest * kPage, kPage, '\0');
  const Catalogue read = openDB(write("data.mdb", bytes)).catalogue;
  EXPECT_EQ(read.warnings,
            std::vector<std::string>{"表 [DateTest] 的数据页有的已损坏,无法读取其全部行:早于 1753 "
                                     "年的日期没有检查完,该表的数据导入可能失败"});
  ASSERT_EQ(read.tables.size(), intact.tables.size());
  for (std::size_t t = 0; t < read.tables.size(); ++t) {
    ASSERT_EQ(read.tables[t].columns.size(), intact.tables[t].columns.size());
    for (std::size_t c = 0; c < read.tables[t].columns.size(); ++c) {
      const Column& column = read.tables[t].columns[c];
      const bool date = column.data_type == oledb::kDate;
      EXPECT_EQ(column.early_dates,
                date ? kUncountedDates : intact.tables[t].columns[c].early_dates)
          << column.name;
    }
  }
}

// A table's page map that also lists a page past the end of the file: where every row the
// definition records is found on the pages within the file, the dates are counted and the file
// reads as the intact one; where rows are missing too, the page past the end is looked for and the
// file refused as cut short, as it is where the map alone is looked at.
TEST_F(DamagedFiles, APageListedPastTheEndMattersOnlyWhenRowsAreMissing) {
  const std::string source = fixture("real/DateTestDatabase.mdb");
  const std::vector<char> intact_bytes = bytesOf(source);
  const Catalogue intact = openDB(source).catalogue;
  // Where the bit of a page past the end stands, in the map's row (kind 0) or its map page (kind
  // 1); the table's data pages and where their row counts stand.
  std::uint64_t bit_at = 0;
  std::vector<unsigned long> data_pages;
  std::size_t page_size = 0;
  std::size_t rco = 0;
  {
    const mdb::Handle mdb(mdb_open(source.c_str(), MDB_NOFLAGS));
    ASSERT_TRUE(mdb);
    page_size = static_cast<std::size_t>(mdb->fmt->pg_size);
    rco = mdb->fmt->row_count_offset;
    const auto objects = mdb::readStoredObjects(mdb.get());
    ASSERT_TRUE(objects);
    const mdb::StoredObject* table = mdb::findStoredTable(*objects, "DateTest");
    ASSERT_NE(table, nullptr);
    const auto shape =
        mdb::readTableShape(mdb.get(), mdb::definitionPage(*table), intact_bytes.size());
    ASSERT_TRUE(shape);
    const auto row = mdb::pageRow(mdb.get(), shape->usage_map);
    ASSERT_TRUE(row);
    const std::string map(*row);
    data_pages = mdb::dataPages(mdb.get(), map);
    ASSERT_FALSE(data_pages.empty());
    const std::uint64_t past_the_end = intact_bytes.size() / page_size + 3;
    const auto* bytes = reinterpret_cast<const unsigned char*>(map.data());
    if (map[0] == 1) {
      bit_at = (littleEndian(bytes + 1, 4) * page_size + 4) * 8 + past_the_end;
    } else {
      const std::uint64_t first = littleEndian(bytes + 1, 4);
      ASSERT_LT(past_the_end - first, (map.size() - 5) * 8) << "no bit for the page";
      // The map's row where its page's row table puts it.
      const std::uint64_t map_page = shape->usage_map >> 8;
      const auto* file = reinterpret_cast<const unsigned char*>(intact_bytes.data());
      const std::uint64_t row_at =
          map_page * page_size +
          (littleEndian(file + map_page * page_size + rco + 2 + 2 * (shape->usage_map & 0xFF), 2) &
           0x1FFF);
      ASSERT_EQ(std::string(intact_bytes.data() + row_at, map.size()), map);
      bit_at = (row_at + 5) * 8 + (past_the_end - first);
    }
  }
  std::vector<char> listed = intact_bytes;
  listed[bit_at / 8] = static_cast<char>(listed[bit_at / 8] | (1 << (bit_at % 8)));
  const Catalogue read = openDB(write("listed.mdb", listed)).catalogue;
  EXPECT_EQ(content(read), content(intact));
  // Every row of the table marked deleted as well: rows are missing, and the page past the end
  // is looked for.
  for (const unsigned long page : data_pages) {
    const std::size_t rows_at = page * page_size + rco;
    const auto* bytes = reinterpret_cast<const unsigned char*>(listed.data());
    const std::uint64_t rows = littleEndian(bytes + rows_at, 2);
    for (std::uint64_t r = 0; r < rows; ++r) {
      char& high = listed[rows_at + 2 + 2 * r + 1];
      high = static_cast<char>(high | 0x40);
    }
  }
  const std::string cut = write("listed-and-lost.mdb", listed);
  try {
    openDB(cut);
    ADD_FAILURE() << "read";
  } catch (const SourceError& e) {
    EXPECT_EQ(std::string(e.what()),
              damagedMessage(cut, "其中的对象(文件不完整,缺少文件末尾的数据页)"));
  }
}

}  // namespace
}  // namespace lumbrel
