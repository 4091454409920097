/*
 * Carries out the shared text rules of text.h: ASCII-only case folding and comparison, and two
 * ways of keeping control characters out of shown text. appendVisibleText asks firstControlChar
 * for the next control byte, copies the plain run before it whole and writes that byte as \xNN.
 * visibleText wraps it in a fresh string, and commentText swaps each control byte for a blank.
 */
#include "common/text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumbrel {

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = lowerAsciiChar(c);
  }
  return out;
}

// The sizes are compared first, so std::equal never reads past the end of b.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerAsciiChar(x) == lowerAsciiChar(y);
         });
}

namespace {

// The first control character of the text, or its end. A run's texts are names and messages
// thousands of times over: eight bytes are looked at in a step.
std::string_view::const_iterator firstControlChar(std::string_view text) {
  std::size_t i = 0;
  // i stops at the start of the first word holding a control byte, or after the last whole word;
  // for 13 plain bytes only the word at 0 is read, i ends at 8 and the byte search covers 8 to 12.
  for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    // memcpy reads the eight bytes whatever their alignment.
    std::memcpy(&word, text.data() + i, sizeof word);
    if (wordHasControlChar(word)) {
      break;
    }
  }
  // The word test only says that a control byte is in the word, so this search finds which one.
  return std::find_if(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                      [](char c) { return isControlChar(c); });
}

}  // namespace

void appendVisibleText(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  while (!text.empty()) {
    const auto control = firstControlChar(text);
    out.append(text.begin(), control);
    if (control == text.end()) {
      return;
    }
    const auto b = static_cast<unsigned char>(*control);
    out += "\\x";
    // Each control byte becomes four characters, \x and its high and low nibble in lower-case hex:
    // a tab (0x09) writes \x09 and DEL writes \x7f.
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
    // Drops the plain run and the escaped byte, so the next search starts just after it.
    text.remove_prefix(static_cast<std::size_t>(control - text.begin()) + 1);
  }
}

std::string visibleText(std::string_view text) {
  std::string out;
  // The result is at least as long as the text, and each control byte adds three more.
  out.reserve(text.size());
  appendVisibleText(out, text);
  return out;
}

std::string commentText(std::string_view text) {
  std::string out(text);
  // Each control byte becomes one blank, so the text keeps its length.
  std::replace_if(out.begin(), out.end(), isControlChar, ' ');
  return out;
}

}  // namespace lumbrel
