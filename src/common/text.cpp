#include "common/text.h"

#include <algorithm>

namespace lumbrel {

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = lowerAsciiChar(c);
  }
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerAsciiChar(x) == lowerAsciiChar(y);
         });
}

bool hasControlChar(std::string_view text) {
  return std::any_of(text.begin(), text.end(), isControlChar);
}

std::string visibleText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (!isControlChar(c)) {
      out += c;
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string commentText(std::string_view text) {
  std::string out(text);
  std::replace_if(out.begin(), out.end(), isControlChar, ' ');
  return out;
}

}  // namespace lumbrel
