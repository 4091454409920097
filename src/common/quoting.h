#pragma once

#include <string>
#include <string_view>

// Quoting and bracketing of names and texts, one function for each context. Each says which
// character it doubles.
namespace lumbrel {

// "[" + name + "]" with every "]" doubled, so that a name cannot end the bracket early.
std::string bracket(std::string_view name);
// The same, appended to `out`.
void appendBracket(std::string& out, std::string_view name);
// The most bytes bracket() can make of the name.
constexpr std::size_t maxBracketedSize(std::string_view name) {
  return 2 * name.size() + 2;
}
// Writes bracket(name) at `to`, which has room for maxBracketedSize(name) bytes; returns the end
// of what was written.
inline char* writeBracketed(char* to, std::string_view name) {
  *to++ = '[';
  for (const char c : name) {
    *to++ = c;
    if (c == ']') {
      *to++ = ']';
    }
  }
  *to++ = ']';
  return to;
}

// The text with every "'" doubled, for use between single quotes in SQL.
std::string doubleSingleQuotes(std::string_view text);
// The text with every '"' doubled, for use inside a VBScript string literal.
std::string doubleDoubleQuotes(std::string_view text);

// A text as a T-SQL expression: '...' with every "'" doubled, N'...' when the text holds a
// character outside ASCII (or when `national` asks for it), so that a server whose code page
// lacks the character keeps it. A control character (a line break above all, which would let a
// line of the text read as the script's "go") never stands raw between the quotes: it is written
// char(n) (nchar(n) beside N'...') and joined to the pieces around it with "+". The empty text is
// ''.
std::string sqlText(std::string_view text, bool national = false);

}  // namespace lumbrel
