/*
 * Lowercases UTF-8 text. ASCII letters are lowered directly, and each valid multi-byte sequence is
 * decoded, lowered through the C.UTF-8 locale's case table and encoded again. Any byte that does
 * not start a valid sequence is copied unchanged.
 */
#include "script/lower_text.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <memory>

namespace lumbrel {
namespace {

struct LocaleFree {
  void operator()(locale_t loc) const { freelocale(loc); }
};
using LocaleHandle = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

// Case tables of the C.UTF-8 locale, independent of the process's own locale. Null when the
// system lacks it; then only ASCII letters are lowered.
locale_t unicodeCase() {
  // The locale is made once, on first call, and freed at exit by LocaleFree; a failed newlocale
  // leaves the handle null.
  static const LocaleHandle handle(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{}));
  return handle.get();
}

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when it is not valid UTF-8.
std::size_t decode(std::string_view text, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t len = 0;
  // Lead bytes 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms;
  // 0xF4 is the highest lead byte whose values can stay within 0x10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (i + len > text.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      return 0;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Rejects overlong forms by length: E0 80 80 decodes to 0, below 0x800, so it returns 0.
  // Surrogates are rejected too.
  const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return len;
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string lowerText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t loc = unicodeCase();
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // ASCII is lowered without the locale, so those letters lower the same whether or not C.UTF-8
    // exists.
    if (static_cast<unsigned char>(c) < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = decode(text, i, cp);
    // An invalid byte is copied alone and the next byte is examined afresh; a trailing lone 0xC3
    // stays as it is.
    if (len == 0) {
      out += c;
      ++i;
      continue;
    }
    if (loc != locale_t{}) {
      const wint_t lowered = towlower_l(static_cast<wint_t>(cp), loc);
      // Only a result within Unicode's range replaces cp, so encode always receives a code point
      // it can write.
      if (lowered > 0 && lowered <= 0x10FFFF) {
        cp = static_cast<char32_t>(lowered);
      }
    }
    encode(cp, out);
    i += len;
  }
  return out;
}

}  // namespace lumbrel
