#include "source/catalogue_wire.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "source/catalogue_json.h"
#include "source/catalogue_reader.h"
#include "source/file_checks.h"
#include "support/fixture_path.h"

namespace lumbrel {
namespace {

// Every byte value, NUL included, in a text too long for a one-byte size.
std::string everyByte() {
  std::string s;
  for (int i = 0; i < 300; ++i) {
    s.push_back(static_cast<char>(i % 256));
  }
  return s;
}

// A column whose numbers are at the edges of the packed form's narrow block, then one for each
// number just past an edge, and the extremes.
Table edgeTable() {
  Table t;
  t.name = everyByte();
  t.recorded_rows = 4294967295;  // the most a table's definition can record
  Column edge;
  edge.name = "edge";
  edge.ordinal = 65535;
  edge.data_type = 65535;
  edge.max_length = 65535;
  edge.increment = -32768;
  edge.precision = 255;
  edge.scale = 255;
  edge.default_text = "";
  edge.nullable = false;
  t.columns.push_back(edge);
  const std::vector<std::function<void(Column&)>> past_an_edge = {
      [](Column& c) { c.ordinal = 65536; },
      [](Column& c) { c.ordinal = INT_MIN; },
      [](Column& c) { c.max_length = 65536; },
      [](Column& c) { c.max_length = -1; },
      [](Column& c) { c.increment = 32768; },
      [](Column& c) { c.increment = std::numeric_limits<std::int64_t>::min(); },
      [](Column& c) { c.precision = 256; },
      [](Column& c) { c.scale = -1; },
  };
  for (const auto& past : past_an_edge) {
    Column c;
    c.name = "c" + std::to_string(t.columns.size());
    c.ordinal = static_cast<int>(t.columns.size()) + 1;
    c.auto_increment = true;
    c.long_binary = true;
    c.default_text = everyByte();
    past(c);
    t.columns.push_back(c);
  }
  t.indexes.push_back({"", false, true, false, {{"edge", true}, {"", false}}});
  t.indexes.push_back({"fk", true, false, true, {}});
  return t;
}

Catalogue edgeCatalogue() {
  Catalogue cat;
  cat.file = std::string("/tmp/a\0b.mdb", 12);
  cat.format = SourceFormat::Ace;
  cat.tables = {edgeTable(), Table{}};
  cat.foreign_keys.push_back({"t", "r", "a", "u", "b", "CASCADE", "NO ACTION", std::nullopt});
  cat.foreign_keys.push_back({"", "", "", "", "", "", "", ""});
  cat.views.push_back({"v", "SELECT a\r\nFROM t;\r\n", {"t.a", ""}});
  cat.views.push_back({"", "", {}});
  cat.queries.push_back(
      {"q", QueryKind::Union, "a\r\nUNION b;\r\n", {{"p", "Text"}, {"", ""}}, {"x"}});
  cat.queries.push_back({"", QueryKind::Select, "", {}, {}});
  for (int i = 0; i < 300; ++i) {
    cat.warnings.push_back(std::string(static_cast<std::size_t>(i % 3), 'w'));
  }
  return cat;
}

CataloguePart edgePart() {
  CataloguePart part;
  part.tables = {edgeTable(), Table{}};
  part.unread_indexes = {{{"", true}, {everyByte(), false}}, {}};
  part.relationships.push_back({"r", LONG_MIN, LONG_MAX, "t", "a", "u", "b"});
  part.queries.push_back(
      {"q", -1, {{5, std::nullopt, "t", std::nullopt, 0}, {INT_MIN, "a", "", "x+1", LONG_MIN}}});
  part.queries.push_back({"", 0, {}});
  return part;
}

TEST(PackedCatalogue, EveryFieldComesBackAtTheEdgesOfItsPackedForms) {
  const Catalogue cat = edgeCatalogue();
  const std::string packed = packCatalogue(cat);
  const Catalogue back = unpackCatalogue(packed);
  EXPECT_EQ(catalogueToJson(back), catalogueToJson(cat));
  EXPECT_EQ(back.file, cat.file);
  EXPECT_EQ(back.tables.at(0).name, everyByte());
  EXPECT_EQ(back.warnings, cat.warnings);
  EXPECT_EQ(packCatalogue(back), packed);

  const CataloguePart part = edgePart();
  const std::string packed_part = packCataloguePart(part);
  const CataloguePart back_part = unpackCataloguePart(packed_part);
  EXPECT_EQ(back_part.unread_indexes, part.unread_indexes);
  EXPECT_EQ(back_part.relationships.at(0).grbit, LONG_MIN);
  EXPECT_EQ(back_part.relationships.at(0).position, LONG_MAX);
  EXPECT_EQ(back_part.queries.at(0).rows.at(1).attribute, INT_MIN);
  EXPECT_EQ(back_part.queries.at(0).rows.at(1).name2, "");
  EXPECT_FALSE(back_part.queries.at(0).rows.at(0).name1.has_value());
  // The tables field by field, through their JSON form.
  Catalogue from_part;
  from_part.tables = back_part.tables;
  Catalogue original;
  original.tables = part.tables;
  EXPECT_EQ(catalogueToJson(from_part), catalogueToJson(original));
  EXPECT_EQ(packCataloguePart(back_part), packed_part);
}

// A packed form with what unpacks it and packs the result again.
struct Packed {
  std::string what;
  std::string bytes;
  std::function<std::string(std::string_view)> repack;
};

std::vector<Packed> packedForms() {
  const auto part = [](std::string_view b) { return packCataloguePart(unpackCataloguePart(b)); };
  const auto whole = [](std::string_view b) { return packCatalogue(unpackCatalogue(b)); };
  const std::string small = testing::fixture("real/indexTestV1997.mdb");
  const SourceFormat format = checkSourceFile(small);
  return {
      {"edge part", packCataloguePart(edgePart()), part},
      {"edge catalogue", packCatalogue(edgeCatalogue()), whole},
      {"small file's part", packCataloguePart(readCataloguePart(small, format, 0, 1)), part},
      {"small file's catalogue", packCatalogue(readCatalogue(small, format)), whole},
  };
}

// What a reading process that died while writing leaves is refused, never half read.
TEST(PackedCatalogue, EveryCutShortOrLengthenedFormIsRefused) {
  for (const Packed& form : packedForms()) {
    SCOPED_TRACE(form.what);
    ASSERT_EQ(form.repack(form.bytes), form.bytes);
    for (std::size_t cut = 0; cut < form.bytes.size(); ++cut) {
      EXPECT_THROW(form.repack(std::string_view(form.bytes).substr(0, cut)), PackedCatalogueError)
          << "cut at " << cut;
    }
    EXPECT_THROW(form.repack(form.bytes + '\0'), PackedCatalogueError);
  }
}

// Any one byte changed gives either bytes that are refused or the packed form of another
// catalogue, which packs back to exactly those bytes: nothing else is let through.
TEST(PackedCatalogue, WhatUnpacksIsExactlyWhatPackingWrites) {
  for (const Packed& form : packedForms()) {
    SCOPED_TRACE(form.what);
    std::size_t accepted = 0;
    std::size_t refused = 0;
    for (std::size_t at = 0; at < form.bytes.size(); ++at) {
      for (const unsigned char value : {0x00, 0x01, 0x80, 0xFE, 0xFF}) {
        std::string forged = form.bytes;
        if (static_cast<unsigned char>(forged[at]) == value) {
          continue;
        }
        forged[at] = static_cast<char>(value);
        try {
          EXPECT_EQ(form.repack(forged), forged) << "byte " << at << " set to " << int{value};
          ++accepted;
        } catch (const PackedCatalogueError&) {
          ++refused;
        }
      }
    }
    EXPECT_GT(refused, 0U);
    EXPECT_GT(accepted, 0U);  // a changed byte of a name is another name
  }
}

// A count is bounded by the bytes left before anything is made for it: a forged one is refused
// like any other damage, not met with an absurd allocation.
TEST(PackedCatalogue, AForgedCountIsRefused) {
  // A part begins with its table count; from 255 on a count is 0xFF and eight bytes.
  const std::string rest = packCataloguePart(CataloguePart{}).substr(1);
  for (const std::uint64_t count : {std::uint64_t{1} << 24, std::uint64_t{1} << 40,
                                    std::numeric_limits<std::uint64_t>::max()}) {
    SCOPED_TRACE(count);
    std::string forged = "\xFF" + std::string(sizeof count, '\0') + rest;
    std::memcpy(forged.data() + 1, &count, sizeof count);
    EXPECT_THROW(unpackCataloguePart(forged), PackedCatalogueError);
    EXPECT_THROW(unpackCataloguePart(forged + std::string(4096, '\0')), PackedCatalogueError);
  }
}

// A reading process packs its tables one at a time as it reads them; its parent unpacks what it
// hands back as a whole part, so the two must give the same bytes.
TEST(PackedCatalogue, APartPackedTableByTableIsThePartPackedWhole) {
  const std::string small = testing::fixture("real/indexTestV1997.mdb");
  CataloguePart many = edgePart();
  // Past 255 tables a count takes nine bytes instead of one.
  many.tables.resize(300, edgeTable());
  many.unread_indexes.resize(300);
  const std::vector<std::pair<std::string, CataloguePart>> parts = {
      {"edge part", edgePart()},
      {"300 tables", many},
      {"small file's part", readCataloguePart(small, checkSourceFile(small), 0, 1)},
      {"no tables", CataloguePart{}},
  };
  for (const auto& [what, part] : parts) {
    SCOPED_TRACE(what);
    for (const std::size_t room : {std::size_t{0}, std::size_t{1} << 20}) {
      PartPacker packer("L", part.tables.size(), room);
      for (const Table& table : part.tables) {
        packer.add(table);
      }
      CataloguePart rest = part;
      rest.tables.clear();
      EXPECT_EQ(packer.finish(rest), packCataloguePart(part, "L")) << "room " << room;
    }
  }
}

// A table more or fewer than announced would shift every table after it in the parent.
TEST(PackedCatalogue, APartPackerRefusesTablesOtherThanAnnounced) {
  PartPacker one_too_many("", 1, 0);
  one_too_many.add(edgeTable());
  EXPECT_THROW(one_too_many.add(edgeTable()), PackedCatalogueError);

  PartPacker one_short("", 2, 0);
  one_short.add(edgeTable());
  EXPECT_THROW(static_cast<void>(one_short.finish(CataloguePart{})), PackedCatalogueError);

  PartPacker with_tables_left("", 0, 0);
  CataloguePart rest;
  rest.tables.push_back(edgeTable());
  EXPECT_THROW(static_cast<void>(with_tables_left.finish(rest)), PackedCatalogueError);
}

}  // namespace
}  // namespace lumbrel
