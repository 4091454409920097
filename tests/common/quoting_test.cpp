#include "common/quoting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/text.h"

namespace lumbrel {
namespace {

struct QuotingCase {
  const char* label;
  std::string (*fn)(std::string_view);
  const char* input;
  const char* expected;
};

class QuotingTest : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(QuotingTest, EscapesTheClosingCharacter) {
  const auto& c = GetParam();
  EXPECT_EQ(c.fn(c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotingTest,
    ::testing::Values(
        QuotingCase{"plain_name", bracket, "Orders", "[Orders]"},
        QuotingCase{"bracket_in_name", bracket, "a]b", "[a]]b]"},
        QuotingCase{"only_brackets", bracket, "]]", "[]]]]]"},
        QuotingCase{"empty_name", bracket, "", "[]"},
        QuotingCase{"open_bracket_kept", bracket, "[x", "[[x]"},
        QuotingCase{"single_quote", doubleSingleQuotes, "o'brien", "o''brien"},
        QuotingCase{"no_quote", doubleSingleQuotes, "plain", "plain"},
        QuotingCase{"double_quote", doubleDoubleQuotes, "say \"hi\"", "say \"\"hi\"\""},
        QuotingCase{"chinese_untouched", doubleSingleQuotes, "客户'名称", "客户''名称"}),
    [](const ::testing::TestParamInfo<QuotingCase>& info) { return info.param.label; });

// T-SQL texts: ASCII as before; non-ASCII as N'...'; no control character between the quotes,
// so no line of a script can be a text's own "go".
TEST(SqlText, QuotesDoublesAndKeepsControlCharactersOutOfTheQuotes) {
  struct Case {
    std::string text;
    bool national;
    std::string sql;
  };
  const std::vector<Case> cases = {
      {"new", false, "'new'"},
      {"", false, "''"},
      {"o'brien", false, "'o''brien'"},
      {"x\r\ngo\r\ny", false, "'x'+char(13)+char(10)+'go'+char(13)+char(10)+'y'"},
      {"\n", false, "char(10)"},
      {"\x1b[2J\x7f", false, "char(27)+'[2J'+char(127)"},
      {std::string("a\tb\0", 4), false, "'a'+char(9)+'b'+char(0)"},
      {"王堃库", false, "N'王堃库'"},
      {"镕'\r", false, "N'镕'''+nchar(13)"},
      {"login", true, "N'login'"},
      {"", true, "N''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(sqlText(c.text, c.national), c.sql);
  }
}

TEST(VisibleText, ControlCharactersBecomeEscapes) {
  EXPECT_EQ(visibleText("plain 名称 [x]"), "plain 名称 [x]");
  EXPECT_EQ(visibleText(std::string("a\x1b[2J\r\n\0\x7f\tz", 11)),
            "a\\x1b[2J\\x0d\\x0a\\x00\\x7f\\x09z");
  EXPECT_TRUE(hasControlChar("a\x7f"));
  EXPECT_FALSE(hasControlChar("a b ~ 中"));
}

// Texts are looked at eight bytes at a time: a control character is found, and its neighbours
// that are not one are left alone, wherever it stands among bytes of every kind, in texts shorter
// than a word, of whole words and with a part word at the end.
TEST(VisibleText, ControlCharactersFoundWhereverTheyStand) {
  const unsigned char probes[] = {0x00, 0x01, 0x09, 0x0A, 0x1F, 0x20, 0x21,
                                  0x7E, 0x7F, 0x80, 0x9F, 0xA0, 0xFF};
  const char fillers[] = {'a', ' ', '~', '\x80', '\xE4', '\xFF'};
  for (const std::size_t length : {1, 7, 8, 9, 16, 17, 31, 33}) {
    for (const char filler : fillers) {
      for (std::size_t at = 0; at < length; ++at) {
        for (const unsigned char probe : probes) {
          std::string text(length, filler);
          text[at] = static_cast<char>(probe);
          const bool control = probe < 0x20 || probe == 0x7F;
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02x", probe);
          const std::string shown =
              control ? text.substr(0, at) + escape + text.substr(at + 1) : text;
          SCOPED_TRACE(::testing::Message() << "length " << length << ", filler "
                                            << int(static_cast<unsigned char>(filler)) << ", byte "
                                            << int(probe) << " at " << at);
          EXPECT_EQ(hasControlChar(text), control);
          EXPECT_EQ(visibleText(text), shown);
        }
      }
    }
  }
}

}  // namespace
}  // namespace lumbrel
