#include "common/text_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/quoting.h"
#include "common/text.h"

namespace lumbrel {
namespace {

using namespace std::string_view_literals;

// Written piece by piece past every growth of its room, the text is exactly the pieces, after
// whatever it started from, and take() leaves the writer empty for the next text.
TEST(TextWriter, TakesExactlyWhatWasWrittenAfterItsStart) {
  TextWriter w(std::string("head:"));
  std::string expected = "head:";
  for (int i = 0; i < 500; ++i) {
    const std::string piece = "piece" + std::to_string(i);
    w += piece;
    w += ',';
    expected += piece + ",";
  }
  EXPECT_EQ(w.size(), expected.size());
  EXPECT_EQ(w.view(), expected);
  EXPECT_EQ(w.take(), expected);
  EXPECT_EQ(w.size(), 0u);
  w += "next"sv;
  EXPECT_EQ(w.take(), "next");
}

TEST(TextWriter, ReserveAndClearChangeNoText) {
  TextWriter w;
  w += "abc"sv;
  w.reserve(10000);
  EXPECT_EQ(w.view(), "abc");
  w.clear();
  w += "x"sv;
  EXPECT_EQ(w.take(), "x");
}

// Brackets a name as the script writes names: "]" doubled, nothing else touched.
TEST(TextWriter, BracketsNamesWithEveryClosingBracketDoubled) {
  struct Case {
    std::string_view name;
    std::string_view bracketed;
  };
  for (const Case& c : {Case{""sv, "[]"sv}, Case{"Orders"sv, "[Orders]"sv},
                        Case{"a]b"sv, "[a]]b]"sv}, Case{"]]"sv, "[]]]]]"sv}, Case{"[x"sv, "[[x]"sv},
                        Case{"x]"sv, "[x]]]"sv}, Case{"订单]明细"sv, "[订单]]明细]"sv}}) {
    TextWriter w(std::string("x"));
    w.bracketed(c.name);
    EXPECT_EQ(w.take(), "x" + std::string(c.bracketed)) << c.name;
    std::string appended = "x";
    appendBracket(appended, c.name);
    EXPECT_EQ(appended, "x" + std::string(c.bracketed)) << c.name;
  }
}

}  // namespace
}  // namespace lumbrel
