#include "common/quoting.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lumbrel
