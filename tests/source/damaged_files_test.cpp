#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "source/catalogue_json.h"
#include "source/catalogue_reader.h"
#include "source/catalogue_wire.h"
#include "source/file_checks.h"
#include "source/isolated_reader.h"
#include "source/mdb_raii.h"
#include "source/source_connection.h"
#include "support/fixture_path.h"
#include "support/scratch_folder.h"

namespace lumbrel {
namespace {

namespace fs = std::filesystem;
using testing::bytesOf;
using testing::fixture;

struct Fixture {
  const char* name;
  std::size_t page;
};
// Small files of both page sizes, so that every case stays quick under the sanitizers too.
constexpr Fixture kFixtures[] = {{"real/indexTestV1997.mdb", 2048},
                                 {"real/compIndexTestV2000.mdb", 4096}};

// Damaged copies of the fixtures, written to a temporary folder removed after each test.
class DamagedFiles : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::vector<char>& bytes) {
    return scratch_.write(name, bytes);
  }

  // Opening either refuses the file with a message that names it and says what is wrong, or
  // (when the damage misses everything the catalogue needs) reads it. It never crashes or hangs.
  // Returns whether it refused.
  static bool refusedClearly(const std::string& path) {
    try {
      openDB(path);
      return false;
    } catch (const SourceError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      const bool says_what = message.find("损坏") != std::string::npos ||
                             message.find("不是 Access") != std::string::npos ||
                             message.find("密码") != std::string::npos ||
                             message.find(".accdb") != std::string::npos;
      EXPECT_TRUE(says_what) << message;
      return true;
    }
  }

  testing::ScratchFolder scratch_{"lumbrel-damaged"};
};

// The catalogue without the file's name, to compare what two files hold.
nlohmann::ordered_json content(const Catalogue& cat) {
  nlohmann::ordered_json doc = catalogueToJson(cat);
  doc.erase("file");
  return doc;
}

TEST_F(DamagedFiles, TruncatedAtPageBoundaries) {
  for (const Fixture& f : kFixtures) {
    const std::vector<char> whole = bytesOf(fixture(f.name));
    const std::size_t pages = whole.size() / f.page;
    for (const std::size_t keep :
         {std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{8}, pages / 2, pages - 1}) {
      SCOPED_TRACE(std::string(f.name) + " cut after page " + std::to_string(keep));
      const std::vector<char> cut(whole.begin(),
                                  whole.begin() + static_cast<std::ptrdiff_t>(keep * f.page));
      const std::string path = write("cut.mdb", cut);
      if (keep == pages - 1) {
        // The last page may hold only rows: then the catalogue is whole, or the file is refused.
        if (!refusedClearly(path)) {
          EXPECT_EQ(content(openDB(path).catalogue), content(openDB(fixture(f.name)).catalogue));
        }
        continue;
      }
      // What the catalogue needs lies in what is cut away: never a part of it silently.
      EXPECT_TRUE(refusedClearly(path));
    }
  }
}

TEST_F(DamagedFiles, EveryPageOverwritten) {
  struct Fill {
    const char* name;
    char (*byte)(std::size_t);
  };
  const Fill fills[] = {
      {"zeros", [](std::size_t) { return '\0'; }},
      {"ones", [](std::size_t) { return static_cast<char>(0xFF); }},
      {"noise", [](std::size_t i) { return static_cast<char>((i * 2654435761u) >> 13); }},
  };
  for (const Fixture& f : kFixtures) {
    const std::vector<char> whole = bytesOf(fixture(f.name));
    const std::size_t pages = whole.size() / f.page;
    for (const Fill& fill : fills) {
      int refused = 0;
      for (std::size_t p = 1; p < pages; ++p) {
        SCOPED_TRACE(std::string(f.name) + " page " + std::to_string(p) + " " + fill.name);
        std::vector<char> bytes = whole;
        for (std::size_t i = p * f.page; i < (p + 1) * f.page; ++i) {
          bytes[i] = fill.byte(i);
        }
        refused += refusedClearly(write("page.mdb", bytes)) ? 1 : 0;
      }
      // Page 2 holds the definition of the object list: losing it is always fatal.
      EXPECT_GT(refused, 0) << f.name << " " << fill.name;
    }
  }
}

// Read by two processes side by side, each page of a file overwritten with noise ends as it ends
// when one process reads it: refused with the damaged-file message by both, or read whole, the same
// catalogue by both. (Which damaged table the message names may differ.)
TEST_F(DamagedFiles, TwoReadersRefuseWhatOneRefuses) {
  const std::string name = "synthetic/edge.mdb";  // 13 tables, shared out between the readers
  const std::vector<char> whole = bytesOf(fixture(name));
  constexpr std::size_t kPage = 4096;
  const auto readWith = [](const std::string& path, unsigned readers) -> std::optional<Catalogue> {
    try {
      return readCatalogueIsolated(path, checkSourceFile(path), catalogueReadLimits(0), readers);
    } catch (const SourceError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find("损坏"), std::string::npos) << message;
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
      EXPECT_EQ(content(*one), content(*two));
    } else {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
}

TEST_F(DamagedFiles, HeaderFieldsChanged) {
  struct HeaderCase {
    const char* name;
    std::size_t offset;
    unsigned char value;
    const char* says;  // part of the message, or nullptr when the file may still be read
  };
  const HeaderCase cases[] = {
      {"magic", 0x01, 0x7F, "不是 Access"},   {"kind", 0x04, 'X', "不是 Access"},
      {"version 2007", 0x14, 0x02, ".accdb"}, {"version unknown", 0x14, 0xFF, ".accdb"},
      {"scrambled part", 0x50, 0x5A, "密码"},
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
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      }
    }
  }
}

TEST_F(DamagedFiles, PageSizeOfTheOtherVersion) {
  // A Jet 3 file that says it is Jet 4, and the reverse: libmdb reads every page at the wrong
  // size and offset.
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    std::vector<char> bytes = bytesOf(fixture(f.name));
    bytes[0x14] = static_cast<char>(f.page == 2048 ? 1 : 0);
    refusedClearly(write("other.mdb", bytes));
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
        EXPECT_NE(std::string(e.what()).find("的定义"), std::string::npos) << e.what();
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
