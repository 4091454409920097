/*
 * Converts between the program's UTF-8 strings and UTF-16 one code point at a time, decoding with
 * decodeUtf8 and encoding with appendUtf8. Code points above U+FFFF go out as a surrogate pair and
 * are rebuilt from one on the way back.
 */
#include "output/wide_text.h"

#include <algorithm>

#include "common/error.h"
#include "common/utf8.h"

namespace lumbrel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

[[noreturn]] void invalid(const std::string& text) {
  throw LumbrelError("文本不是有效的 UTF-8,无法发送到SQL服务器:" +
                     text.substr(0, std::min<std::size_t>(text.size(), 40)));
}

}  // namespace

std::u16string toUtf16(const std::string& text) {
  std::u16string out;
  // Never too small: an n-byte UTF-8 sequence yields at most n UTF-16 units, since four bytes give
  // two.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t length = decodeUtf8(text, i, cp);
    // A zero length is the decode failure, and invalid throws.
    if (length == 0) {
      invalid(text);
    }
    if (cp >= 0x10000) {
      // Example: U+1F600 less 0x10000 is 0xF600, giving the high unit 0xD800 + 0x3D = 0xD83D and
      // the low unit 0xDC00 + 0x200 = 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += length;
  }
  return out;
}

std::string toUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    appendUtf8(out, cp);
  }
  return out;
}

}  // namespace lumbrel
