#pragma once

#include <string>
#include <string_view>

namespace lumbrel {

inline constexpr std::string_view kCrLf = "\r\n";

// "[" + name + "]" with every "]" doubled, so that a name cannot end the bracket early.
std::string bracket(std::string_view name);
// The same, appended to `out`.
void appendBracket(std::string& out, std::string_view name);
// The text with every "'" doubled, for use between single quotes in SQL.
std::string doubleQuotes(std::string_view text);
// The text with every '"' doubled, for use inside a VBScript string literal.
std::string doubleDoubleQuotes(std::string_view text);

}  // namespace lumbrel
