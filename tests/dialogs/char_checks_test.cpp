/*
 * Tests the two character checks on names. CheckChar accepts a text only when it holds none of a
 * set of forbidden characters. filterChar removes those same characters, and also square brackets,
 * while keeping everything else in its place.
 */
#include "dialogs/char_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace lumbrel {
namespace {

using namespace std::string_literals;

struct CheckCase {
  std::string text;
  bool passes;
};

// Brackets, "&", "-", ".", non-ASCII letters, the empty text and even CR/LF pass; space, tab and
// NUL fail like the listed punctuation.
TEST(CheckChar, AcceptsOnlyTextsWithoutForbiddenCharacters) {
  // The s suffix keeps the embedded NUL in "a\0b" and in the filter cases; a plain literal would
  // end at the NUL and test only "a".
  const CheckCase cases[] = {
      {"", true},           {"a b", false},       {"a&b", true},      {"a[b]", true},
      {"shop_login", true}, {"客户", true},       {"o'brien", false}, {"a=b", false},
      {"a\\b", false},      {"(x)", false},       {"a/b", false},     {"50%", false},
      {"why?", false},      {"$x", false},        {"a;b", false},     {"a,b", false},
      {"\"q\"", false},     {"a\tb", false},      {"a\0b"s, false},   {"a*", false},
      {"<b>", false},       {"pipe|name", false}, {"c:x", false},     {"#1", false},
      {"Umsätze", true},    {"a-b.c", true},      {"\r\n", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckChar(c.text), c.passes) << "text: " << c.text;
  }
}

struct FilterCase {
  std::string text;
  std::string filtered;
};

// Each character refused in the CheckChar cases is in the all-removed text below, and so are the
// brackets CheckChar lets through; a text made only of such characters becomes empty.
TEST(FilterChar, RemovesForbiddenCharactersAndBrackets) {
  const FilterCase cases[] = {
      {"[my db]", "mydb"},
      {"a=b;c", "abc"},
      {"R&D", "R&D"},
      {"Sales(2004)", "Sales2004"},
      {"x\0y\t'z\""s, "xyz"},
      {"=\\()/% ?$;,'\"\t\0*><|:#[]"s, ""},
      {"客户|名称", "客户名称"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filterChar(c.text), c.filtered) << "text: " << c.text;
  }
}

}  // namespace
}  // namespace lumbrel
