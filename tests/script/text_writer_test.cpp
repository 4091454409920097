#include "script/text_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "script/sql_text.h"

namespace lumbrel {
namespace {

using namespace std::string_view_literals;

// Whatever room was guessed, the string ends up holding exactly the pieces, after what it held.
TEST(TextWriter, HoldsExactlyWhatWasWrittenWhateverTheGuess) {
  for (const std::size_t guess : {0u, 1u, 5u, 64u, 10000u}) {
    std::string text = "head:";
    std::string expected = "head:";
    {
      TextWriter w(text, guess);
      for (int i = 0; i < 200; ++i) {
        const std::string piece = "piece" + std::to_string(i);
        w += piece;
        w += ',';
        expected += piece + ",";
      }
      EXPECT_EQ(w.size(), expected.size());
    }
    EXPECT_EQ(text, expected) << "guess " << guess;
  }
}

// The writer's bracketing, appendBracket and bracket each give the bracketed name with every "]"
// doubled, after whatever the text held; the writer also when it has to grow for it.
TEST(TextWriter, BracketsNamesWithEveryClosingBracketDoubled) {
  struct Case {
    std::string_view name;
    std::string_view bracketed;
  };
  const Case cases[] = {
      {"", "[]"},
      {"Orders", "[Orders]"},
      {"a]b", "[a]]b]"},
      {"]]", "[]]]]]"},
      {"[x", "[[x]"},
      {"x]", "[x]]]"},
      {"订单]明细", "[订单]]明细]"},
  };
  for (const Case& c : cases) {
    for (const std::size_t guess : {0u, 1u, 100u}) {
      std::string written = "head ";
      {
        TextWriter w(written, guess);
        w.bracketed(c.name);
        w += ';';
      }
      EXPECT_EQ(written, "head " + std::string(c.bracketed) + ";") << c.name << " guess " << guess;
    }
    std::string appended = "head ";
    appendBracket(appended, c.name);
    EXPECT_EQ(appended, "head " + std::string(c.bracketed)) << c.name;
    EXPECT_EQ(bracket(c.name), c.bracketed) << c.name;
  }
}

TEST(TextWriter, GoesOnAfterFinishAndLeavesAMovedStringAlone) {
  std::string text;
  std::string taken;
  {
    TextWriter w(text, 100);
    w += "first"sv;
    w.finish();
    EXPECT_EQ(text, "first");
    w += " second"sv;
    w.finish();
    taken = std::move(text);
    text.clear();
  }
  EXPECT_EQ(taken, "first second");
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace lumbrel
