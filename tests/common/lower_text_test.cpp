/*
 * Checks that lowerText lowers Latin, accented, Greek and Cyrillic capitals alike, leaves
 * ideographs, digits, brackets and punctuation untouched, returns empty for empty, and copies
 * invalid UTF-8 bytes through unchanged.
 */
#include "common/lower_text.h"

#include <gtest/gtest.h>

namespace lumbrel {
namespace {

TEST(LowerText, LowersEveryAlphabetAndKeepsTheRest) {
  EXPECT_EQ(lowerText("SELECT Name FROM [My Table]"), "select name from [my table]");
  EXPECT_EQ(lowerText("UMSÄTZE ΩMEGA ПРИВЕТ"), "umsätze ωmega привет");
  EXPECT_EQ(lowerText("客户名称 123 _#"), "客户名称 123 _#");
  EXPECT_EQ(lowerText(""), "");
}

TEST(LowerText, InvalidUtf8PassesThrough) {
  const std::string broken = "A\xC3\x28Z\xE2\x82";
  EXPECT_EQ(lowerText(broken), "a\xC3\x28z\xE2\x82");
  EXPECT_EQ(lowerText("\xC0\xAF"), "\xC0\xAF");  // overlong "/"
}

}  // namespace
}  // namespace lumbrel
