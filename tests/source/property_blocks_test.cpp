/*
 * Builds property streams byte by byte and checks parsePropertyBlocks against them: little-endian
 * writers feed a chunk writer, whose length counts its own six-byte header, and the chunk writer
 * wraps a name list of kind 0x80 and named blocks of kind 0x01 holding values. Each value points
 * into the name list by index. A well-formed stream is read whole, an unknown four-byte header and
 * a chunk of another kind are accepted, and each of a set of single damages is refused. A damaged
 * byte in a fixture file makes readCatalogue throw a SourceError that names the table.
 */
#include "source/property_blocks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "source/catalogue_reader.h"
#include "source/file_checks.h"
#include "support/fixture_path.h"

namespace lumbrel {
namespace {

namespace fs = std::filesystem;

// Stored text in these streams is plain ASCII: the decoder passes it through.
std::string plain(std::string_view bytes) {
  return std::string(bytes);
}

// Low byte first, and only the low 16 bits are kept: 0x1234 gives 0x34 then 0x12.
std::string le16(std::size_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// Low half, then high half; bits above 31 are dropped.
std::string le32(std::size_t v) {
  return le16(v & 0xFFFF) + le16(v >> 16);
}

// The length covers the four length bytes and two kind bytes too: a 10-byte body gives a length of
// 16.
std::string chunk(std::uint16_t kind, const std::string& body) {
  return le32(body.size() + 6) + le16(kind) + body;
}

// Each name is prefixed with its 16-bit length; a value's index is its name's position here.
std::string nameList(const std::vector<std::string>& names) {
  std::string body;
  for (const std::string& n : names) {
    body += le16(n.size()) + n;
  }
  return chunk(0x80, body);
}

// A value is its 16-bit total length (8 header bytes plus data), a zero byte, the type byte, the
// name index and the data length, then the data: "=0" gives a total length of 10.
std::string value(std::uint16_t index, unsigned char type, const std::string& bytes) {
  return le16(bytes.size() + 8) + std::string(1, '\0') + std::string(1, static_cast<char>(type)) +
         le16(index) + le16(bytes.size()) + bytes;
}

// The block body is two zero 16-bit fields, the name's length, the name, then the values; the
// table's own block has an empty name.
std::string block(const std::string& name, const std::string& values) {
  const std::string body = le16(0) + le16(0) + le16(name.size()) + name + values;
  return chunk(0x01, body);
}

constexpr unsigned char kBool = 1;
constexpr unsigned char kText = 10;

// The table's own block, then the block of column ID: a default and Required.
std::string wellFormed() {
  // Name indices 0, 1 and 2 are DefaultValue, Required and Caption, so the table block's value 2
  // is its Caption.
  return std::string("MR2\0", 4) + nameList({"DefaultValue", "Required", "Caption"}) +
         block("", value(2, kText, "Orders")) +
         block("ID", value(0, kText, "=0") + value(1, kBool, std::string(1, '\1')));
}

TEST(PropertyBlocks, WellFormedBlocksReadWhole) {
  const auto blocks = parsePropertyBlocks(wellFormed(), plain);
  ASSERT_TRUE(blocks);
  ASSERT_EQ(blocks->size(), 2u);
  EXPECT_EQ((*blocks)[0].name, "");
  EXPECT_EQ((*blocks)[0].values.at("Caption").bytes, "Orders");
  const PropertyBlock& id = (*blocks)[1];
  EXPECT_EQ(id.name, "ID");
  EXPECT_EQ(id.values.at("DefaultValue").type, kText);
  EXPECT_EQ(id.values.at("DefaultValue").bytes, "=0");
  EXPECT_EQ(id.values.at("Required").type, kBool);
  EXPECT_EQ(id.values.at("Required").bytes, std::string(1, '\1'));
}

TEST(PropertyBlocks, Jet3StreamsAndChunksOfOtherKindsAreRead) {
  const std::string stream = std::string("KKD\0", 4) + nameList({"Required"}) +
                             chunk(0x55, "anything") + block("A", value(0, kBool, "\1"));
  const auto blocks = parsePropertyBlocks(stream, plain);
  ASSERT_TRUE(blocks);
  ASSERT_EQ(blocks->size(), 1u);
  EXPECT_EQ((*blocks)[0].name, "A");
  EXPECT_EQ((*blocks)[0].values.count("Required"), 1u);
}

// Each damage, made to a well-formed stream, is caught: never a part of the properties, never a
// loop that does not end.
TEST(PropertyBlocks, DamagedStreamsAreRefused) {
  const std::string good = wellFormed();
  const std::size_t names_at = 4;
  // The chunk header, then each name's length field and bytes: 6 + (2+12) + (2+8) + (2+7) = 39.
  const std::size_t names_len = 6 + 2 + 12 + 2 + 8 + 2 + 7;
  const std::size_t table_block_at = names_at + names_len;
  // The chunk header, the three 16-bit fields with an empty name, then one value of 8 header bytes
  // and 6 data bytes: 26.
  const std::size_t table_block_len = 6 + 6 + 8 + 6;
  const std::size_t id_block_at = table_block_at + table_block_len;
  // Past the ID block's chunk header, its three fields and the two bytes of "ID". The cases below
  // write the value's length at +0, its name index at +4 and its data length at +6.
  const std::size_t first_value_at = id_block_at + 6 + 6 + 2;
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
  };
  const Case cases[] = {
      {"unknown stream kind", [](std::string s) { return s.replace(0, 3, "XYZ"); }},
      {"shorter than its kind", [](std::string s) { return s.substr(0, 2); }},
      {"chunk header cut", [&](std::string s) { return s.substr(0, names_at + 3); }},
      {"chunk length zero", [&](std::string s) { return s.replace(names_at, 4, le32(0)); }},
      {"chunk length past the end",
       [&](std::string s) { return s.replace(names_at, 4, le32(s.size())); }},
      {"name length past its chunk",
       [&](std::string s) { return s.replace(names_at + 6, 2, le16(0x7FFF)); }},
      {"values before the names",
       [&](std::string s) {
         // The header kept, then both blocks, then the name list last.
         return s.substr(0, 4) + s.substr(table_block_at) + s.substr(names_at, names_len);
       }},
      {"block name length past its chunk",
       [&](std::string s) { return s.replace(id_block_at + 6 + 4, 2, le16(0x100)); }},
      {"value length zero", [&](std::string s) { return s.replace(first_value_at, 2, le16(0)); }},
      {"value length past its block",
       [&](std::string s) { return s.replace(first_value_at, 2, le16(0x400)); }},
      {"value bytes past the value",
       [&](std::string s) { return s.replace(first_value_at + 6, 2, le16(0x40)); }},
      {"name index past the names",
       [&](std::string s) { return s.replace(first_value_at + 4, 2, le16(3)); }},
      {"value header cut",
       [&](std::string s) {
         // The block claims four bytes fewer, and the stream ends with it.
         s = s.substr(0, s.size() - 4);
         return s.replace(id_block_at, 4, le32(s.size() - id_block_at));
       }},
  };
  // The undamaged stream must parse, so each refusal below comes from its damage alone.
  ASSERT_TRUE(parsePropertyBlocks(good, plain));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(parsePropertyBlocks(c.damage(good), plain));
  }
}

// A damaged property block in a real file refuses the file and names the table, instead of
// reading the table without its defaults and Required flags.
TEST(PropertyBlocks, ADamagedBlockInAFileNamesItsTable) {
  const std::string source = testing::fixture("synthetic/edge.mdb");
  std::vector<char> bytes = testing::bytesOf(source);
  constexpr std::size_t kOrdersPropertyByte = 0x17e0c;
  // Keeps the write below inside the fixture's bytes.
  ASSERT_GT(bytes.size(), kOrdersPropertyByte);
  bytes[kOrdersPropertyByte] = static_cast<char>(0x80);
  const fs::path path =
      fs::temp_directory_path() / ("lumbrel-properties-" + std::to_string(getpid()) + ".mdb");
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  try {
    readCatalogue(path.string(), checkSourceFile(path.string()));
    ADD_FAILURE() << "the damaged file was read";
  } catch (const SourceError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("[Orders]"), std::string::npos) << message;
    // The message must carry the damage wording as well as the bracketed table name.
    EXPECT_NE(message.find("已损坏"), std::string::npos) << message;
  }
  // Reached after either outcome of the try, since SourceError is caught above.
  fs::remove(path);
}

}  // namespace
}  // namespace lumbrel
