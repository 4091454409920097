/*
 * Escapes text for T-SQL by doubling one delimiter character: bracket wraps a name in [ ] and
 * doubles each ']', while the other two double single or double quotes.
 */
#include "script/sql_text.h"

namespace lumbrel {
namespace {

// Copies the text and writes c twice wherever it occurs, so "a]b" with ']' gives "a]]b".
std::string doubling(std::string_view text, char c) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char ch : text) {
    out += ch;
    if (ch == c) {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string bracket(std::string_view name) {
  return "[" + doubling(name, ']') + "]";
}

std::string doubleQuotes(std::string_view text) {
  return doubling(text, '\'');
}

std::string doubleDoubleQuotes(std::string_view text) {
  return doubling(text, '"');
}

}  // namespace lumbrel
