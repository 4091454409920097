#include "common/text_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/quoting.h"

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

TEST(TextWriter, BracketsNamesAsAppendBracketDoes) {
  for (const std::string_view name : {""sv, "Orders"sv, "a]b"sv, "]]"sv, "[x"sv, "订单]明细"sv}) {
    std::string written;
    {
      TextWriter w(written, 1);
      w.bracketed(name);
    }
    std::string appended;
    appendBracket(appended, name);
    EXPECT_EQ(written, appended);
    EXPECT_EQ(written, bracket(name));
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
