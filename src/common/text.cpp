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

std::string commentText(std::string_view text) {
  std::string out(text);
  std::replace_if(out.begin(), out.end(), isControlChar, ' ');
  return out;
}

}  // namespace lumbrel
