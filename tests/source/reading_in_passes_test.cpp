/*
 * Tests that a catalogue read in parts comes out the same as one read whole. Each part comes from
 * readCataloguePart for one pass, is packed and unpacked as a reading process would send it, and
 * is then merged by assembleCatalogue. The result is compared byte for byte, after packCatalogue,
 * with readCatalogue's result. Further tests build parts by hand to pin down how merging orders
 * tables, indexes and warnings, fills in indexes from relationships, and refuses parts that do not
 * match. Others check that a packed part survives the round trip exactly and that
 * storedObjectCount matches the object list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "source/catalogue_reader.h"
#include "source/catalogue_wire.h"
#include "source/file_checks.h"
#include "source/isolated_reader.h"
#include "source/mdb_raii.h"
#include "source/stored_objects.h"
#include "support/fixture_path.h"
#include "support/scratch_folder.h"

namespace lumbrel {
namespace {

// Gives a table with a single column "id" and no indexes, which is all the hand-built parts below
// need.
Table table(const std::string& name) {
  Table t;
  t.name = name;
  t.columns.push_back({});
  t.columns.back().name = "id";
  return t;
}

// Packed, two catalogues are the same to the byte: every field, warnings included.
void expectSame(const Catalogue& a, const Catalogue& b) {
  EXPECT_EQ(packCatalogue(a), packCatalogue(b));
}

TEST(ReadingInPasses, EveryFixtureAssemblesFromItsPassesToTheWholeCatalogue) {
  for (const std::string& path : testing::everyMdbFixture()) {
    SCOPED_TRACE(path);
    const SourceFormat format = checkSourceFile(path);
    const Catalogue whole = readCatalogue(path, format);
    // For each pass count, the parts are pushed in pass order, and pass i of n is read as
    // readCataloguePart(path, format, i, n).
    for (const unsigned passes : {2U, 3U}) {
      SCOPED_TRACE(passes);
      std::vector<CataloguePart> parts;
      for (unsigned pass = 0; pass < passes; ++pass) {
        // Each part also travels as a reading process hands it back.
        parts.push_back(
            unpackCataloguePart(packCataloguePart(readCataloguePart(path, format, pass, passes))));
      }
      expectSame(assembleCatalogue(path, format, std::move(parts)), whole);
    }
  }
}

TEST(ReadingInPasses, SeveralReadingProcessesGiveTheCatalogueOfOne) {
  for (const char* name : {"real/nwind.mdb", "real/indexTestV1997.mdb", "synthetic/edge.mdb",
                           "synthetic/schema1000.mdb", "real/emptyV2000.mdb"}) {
    SCOPED_TRACE(name);
    // Builds the path from LUMBREL_FIXTURES_DIR directly and names a fixed set of fixtures, rather
    // than walking every fixture.
    const std::string path = std::string(LUMBREL_FIXTURES_DIR) + "/" + name;
    const SourceFormat format = checkSourceFile(path);
    const Catalogue whole = readCatalogue(path, format);
    for (const unsigned readers : {1U, 2U, 3U}) {
      SCOPED_TRACE(readers);
      // One reader must give the same bytes as two or three, so any split across processes has to
      // be invisible in the result.
      expectSame(readCatalogueIsolated(path, format, catalogueReadLimits(0), readers), whole);
    }
  }
}

// Builds the expected warning text, with the index names joined as the caller passes them, for
// example "a1, a2".
std::string unreadWarning(const std::string& table, const std::string& names) {
  return "表 [" + table + "] 的索引 " + names + " 在文件中找不到其键列,已略过;其余内容照常读取。";
}

TEST(ReadingInPasses, WarningsKeepTheOrderOfTheirTablesInTheFile) {
  // In the file: B, A, D, C. Of two passes the first reads positions 0 and 3 (B and C), the
  // second 1 and 2 (A and D).
  CataloguePart first;
  // Merged tables come out sorted by name (A, B, C, D), but warnings follow file order. B and A
  // come first, C third, and D has none because its unread list is empty.
  first.tables = {table("B"), table("C")};
  // unread_indexes runs parallel to tables, one list per table. In an entry, false marks an index
  // whose keys were not found, and true marks an index waiting for a relationship's columns.
  first.unread_indexes = {{{"b1", false}}, {{"c1", false}}};
  CataloguePart second;
  second.tables = {table("A"), table("D")};
  second.unread_indexes = {{{"a1", false}, {"a2", false}}, {}};
  std::vector<CataloguePart> parts;
  parts.push_back(first);
  parts.push_back(second);
  const Catalogue cat = assembleCatalogue("x.mdb", SourceFormat::Jet4, std::move(parts));
  EXPECT_EQ(cat.warnings,
            (std::vector<std::string>{unreadWarning("B", "b1"), unreadWarning("A", "a1, a2"),
                                      unreadWarning("C", "c1")}));
  std::vector<std::string> names;
  for (const Table& t : cat.tables) {
    names.push_back(t.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D"}));
}

// A pass without the relationships leaves the index behind one without columns; putting the
// parts together gives it the relationship's columns, names it among the unreadable when the
// relationship is missing, and sorts the indexes by name as a single pass does.
TEST(ReadingInPasses, IndexesBehindRelationshipsTakeTheirColumnsWhenPutTogether) {
  CataloguePart first;
  first.tables = {table("Parent")};
  first.unread_indexes = {{}};
  // Both rows belong to relationship r1, at ordinals 0 and 1. Child's columns c1 and c2 become
  // r1's keys in that order, even though Parent was read in a different pass from Child.
  first.relationships = {{"r1", 0, 0, "Child", "c1", "Parent", "p1"},
                         {"r1", 0, 1, "Child", "c2", "Parent", "p2"}};
  CataloguePart second;
  Table child = table("Child");
  // r1 and r2 arrive without columns. zeta and alpha already have theirs, and alpha's key carries
  // the true flag.
  child.indexes = {{.name = "zeta", .columns = {{"a"}}},
                   {.name = "r1", .unique = true},
                   {.name = "alpha", .columns = {{"b", true}}},
                   {.name = "r2"}};
  second.tables = {child};
  // In the definition's order: r1, then an index without columns of its own kind, then r2.
  second.unread_indexes = {{{"r1", true}, {"bad", false}, {"r2", true}}};
  std::vector<CataloguePart> parts;
  parts.push_back(first);
  parts.push_back(second);
  const Catalogue cat = assembleCatalogue("x.mdb", SourceFormat::Jet4, std::move(parts));
  const Table& read = cat.tables.at(0);
  ASSERT_EQ(read.name, "Child");
  std::vector<std::string> names;
  for (const Index& index : read.indexes) {
    names.push_back(index.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "r1", "zeta"}));
  // After sorting, r1 sits at position 1. It keeps its own unique flag while taking the
  // relationship's columns.
  const Index& r1 = read.indexes.at(1);
  EXPECT_TRUE(r1.unique);
  ASSERT_EQ(r1.columns.size(), 2U);
  EXPECT_EQ(r1.columns[0].name, "c1");
  EXPECT_EQ(r1.columns[1].name, "c2");
  EXPECT_EQ(cat.warnings, std::vector<std::string>{unreadWarning("Child", "bad, r2")});
}

TEST(ReadingInPasses, PartsThatDoNotFitTogetherAreRefused) {
  struct Case {
    const char* name;
    // Each case breaks one of these rules: every pass read the same share of tables, every table
    // has an unread list, and waiting indexes and their true entries match one to one.
    std::vector<std::size_t> tables;  // per pass
    std::vector<std::size_t> unread;  // unread lists per pass
    bool waiting_without_entry;       // an index without columns that no entry names
    bool entry_without_waiting;       // an entry for a relationship's index that is not there
  };
  const std::vector<Case> cases = {
      {"the first pass read one more", {2, 1}, {2, 1}, false, false},
      {"the second pass read one more", {1, 3}, {1, 3}, false, false},
      {"a table without its unread list", {1, 1}, {1, 0}, false, false},
      {"an index waits for columns unannounced", {1, 1}, {1, 1}, true, false},
      {"an announced index is not there", {1, 1}, {1, 1}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CataloguePart> parts(c.tables.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
      parts[p].tables.assign(c.tables[p], table("t"));
      parts[p].unread_indexes.resize(c.unread[p]);
    }
    if (c.waiting_without_entry) {
      // Index "r" has no columns, and no unread entry announces it.
      parts[1].tables[0].indexes.push_back({.name = "r"});
    }
    if (c.entry_without_waiting) {
      // The entry announces "r" as waiting, but the table holds no index of that name.
      parts[1].unread_indexes[0].push_back({"r", true});
    }
    try {
      assembleCatalogue("/data/x.mdb", SourceFormat::Jet4, std::move(parts));
      ADD_FAILURE() << "assembled";
    } catch (const SourceError& e) {
      // Only the file's path is required in the message, whichever case failed.
      EXPECT_NE(std::string(e.what()).find("/data/x.mdb"), std::string::npos) << e.what();
    }
  }
}

TEST(ReadingInPasses, APartTravelsWhole) {
  CataloguePart part;
  part.tables = {table("t")};
  // A byte that is not valid UTF-8 in an index name must come back unchanged.
  part.unread_indexes = {{{"index \xFF unreadable", true}, {"other", false}}};
  part.relationships.push_back({"r", 0x1100, 1, "t", "a", "u", "b"});
  part.queries.push_back(
      {"q", 0, {{5, std::nullopt, std::string("t"), std::nullopt, 0}, {6, "a", {}, "x+1", 2}}});
  // packCataloguePart puts the given tag in front, so unpacking starts after that first byte.
  const std::string packed = packCataloguePart(part, "L");
  ASSERT_EQ(packed.front(), 'L');
  const CataloguePart back = unpackCataloguePart(std::string_view(packed).substr(1));
  EXPECT_EQ(back.unread_indexes, part.unread_indexes);
  EXPECT_EQ(back.relationships.at(0).grbit, 0x1100);
  EXPECT_EQ(back.relationships.at(0).referenced_column, "b");
  ASSERT_EQ(back.queries.at(0).rows.size(), 2U);
  EXPECT_EQ(back.queries.at(0).rows.at(0).name2, "t");
  EXPECT_FALSE(back.queries.at(0).rows.at(0).name1.has_value());
  EXPECT_EQ(back.queries.at(0).rows.at(1).expression, "x+1");
  EXPECT_EQ(back.queries.at(0).rows.at(1).flag, 2);
  // Repacking the unpacked part must give exactly the same bytes, so nothing is lost or reordered.
  EXPECT_EQ(packCataloguePart(back, "L"), packed);

  const std::string_view bytes = std::string_view(packed).substr(1);
  // Cutting the bytes to nothing, to half, or to one byte short must throw, and so must one extra
  // byte: unpacking has to use up the input exactly.
  for (const std::size_t cut : {std::size_t{0}, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_THROW(unpackCataloguePart(bytes.substr(0, cut)), std::runtime_error);
  }
  EXPECT_THROW(unpackCataloguePart(std::string(bytes) + "x"), std::runtime_error);
}

// The object count that decides how many processes read a file is the one MSysObjects holds.
TEST(StoredObjectCount, IsTheNumberOfRowsOfTheObjectList) {
  for (const std::string& path : testing::everyMdbFixture()) {
    SCOPED_TRACE(path);
    mdb::Handle mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
    ASSERT_TRUE(mdb);
    const auto objects = mdb::readStoredObjects(mdb.get());
    ASSERT_TRUE(objects.has_value());
    // Compared with the size of readStoredObjects' list, as read through libmdb.
    EXPECT_EQ(storedObjectCount(path, checkSourceFile(path)), objects->size());
  }
}

TEST(StoredObjectCount, IsNothingWhereTheObjectListIsNotThere) {
  testing::ScratchFolder scratch("lumbrel-object-count");
  std::vector<char> bytes = testing::bytesOf(testing::fixture("real/compIndexTestV2000.mdb"));
  constexpr std::size_t kPage = 4096;
  std::vector<char> not_a_definition = bytes;
  // Setting the first byte of the page at offset 8192 to a data page's mark makes the count 0
  // rather than an error.
  not_a_definition[2 * kPage] = 0x01;  // a data page's mark
  EXPECT_EQ(storedObjectCount(scratch.write("moved.mdb", not_a_definition), SourceFormat::Jet4),
            0U);
  // Cutting the file to two 4096-byte pages also gives 0, not an error.
  bytes.resize(2 * kPage);
  EXPECT_EQ(storedObjectCount(scratch.write("short.mdb", bytes), SourceFormat::Jet4), 0U);
}

}  // namespace
}  // namespace lumbrel
