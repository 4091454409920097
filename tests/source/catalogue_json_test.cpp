/*
 * Checks that catalogueJsonText writes exactly the text that the JSON library's own dump of
 * catalogueToJson gives. The library dump uses a two-space indent, leaves non-ASCII as raw UTF-8
 * and replaces invalid bytes. One test compares the two over every .mdb fixture. The other
 * compares them over an empty catalogue and a hand-built one full of control characters, broken
 * UTF-8, empty lists and unset optionals.
 */
#include "source/catalogue_json.h"

#include <gtest/gtest.h>

#include <string>

#include "source/catalogue_reader.h"
#include "source/file_checks.h"
#include "support/fixture_path.h"

namespace lumbrel {
namespace {

// The document as the JSON library lays it out itself.
std::string libraryText(const Catalogue& cat) {
  // With replace, bytes that are not UTF-8 become U+FFFD instead of making dump throw; false keeps
  // other non-ASCII characters unescaped.
  return catalogueToJson(cat).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

TEST(CatalogueJsonText, EveryFixtureIsListedInTheLibrarysOwnLayout) {
  for (const std::string& path : testing::everyMdbFixture()) {
    const Catalogue cat = readCatalogue(path, checkSourceFile(path));
    EXPECT_EQ(catalogueJsonText(cat), libraryText(cat)) << path;
  }
}

TEST(CatalogueJsonText, AwkwardTextAndEmptyListsInTheLibrarysOwnLayout) {
  EXPECT_EQ(catalogueJsonText(Catalogue{}), libraryText(Catalogue{}));

  Catalogue cat;
  cat.file = "C:\\数据\\\"shop\".mdb";
  cat.format = SourceFormat::Jet3;
  Table odd;
  // Tab, newline and 0x01 must come out escaped, while DEL (0x7F) stays a raw byte, as the last
  // check expects.
  odd.name = "tab\there\nnew \x01 del\x7F";
  odd.columns = {
      {.name = "bad \xFF\xFE utf-8",
       .ordinal = 1,
       .data_type = 202,
       .max_length = 50,
       .default_text = "\"x\" \\ \x80 \xE4\xB8",
       .increment = -1},
      {.name = "中文", .ordinal = 2, .nullable = false, .auto_increment = true},
  };
  odd.indexes = {
      {.name = "PrimaryKey", .unique = true, .primary_key = true, .columns = {{"中文", true}}},
      {.name = "empty"}};
  Table bare;
  bare.name = "bare";
  cat.tables = {odd, bare};
  // One key has no pk_name and one has it set, so both forms of the optional are laid out.
  cat.foreign_keys = {{.fk_table = "bare", .fk_name = "r", .pk_name = std::nullopt},
                      {.fk_table = "x", .fk_name = "y", .pk_name = "PrimaryKey"}};
  cat.views = {{"v", "SELECT *\r\nFROM [odd];\r\n", {"a", "b"}}, {"w", "", {}}};
  cat.queries = {{"q", QueryKind::MakeTable, "SELECT a INTO \"b\";\r\n", {{"p\x01", "Text"}}, {}},
                 {"w", QueryKind::PassThrough, "", {}, {"\xFF"}}};
  const std::string text = catalogueJsonText(cat);
  EXPECT_EQ(text, libraryText(cat));
  // Bytes that are no UTF-8 are written as U+FFFD; escapes as JSON has them.
  EXPECT_NE(text.find("\"bad \xEF\xBF\xBD\xEF\xBF\xBD utf-8\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"tab\\there\\nnew \\u0001 del\x7F\""), std::string::npos) << text;
}

}  // namespace
}  // namespace lumbrel
