#include "common/lower_text.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <memory>

#include "common/utf8.h"

namespace lumbrel {
namespace {

struct LocaleFree {
  void operator()(locale_t loc) const { freelocale(loc); }
};
using LocaleHandle = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

// Case tables of the C.UTF-8 locale, independent of the process's own locale. Null when the
// system lacks it; then only ASCII letters are lowered.
locale_t unicodeCase() {
  static const LocaleHandle handle(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{}));
  return handle.get();
}

}  // namespace

std::string lowerText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t loc = unicodeCase();
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = decodeUtf8(text, i, cp);
    if (len == 0) {
      out += c;
      ++i;
      continue;
    }
    if (loc != locale_t{}) {
      const wint_t lowered = towlower_l(static_cast<wint_t>(cp), loc);
      if (lowered > 0 && lowered <= 0x10FFFF) {
        cp = static_cast<char32_t>(lowered);
      }
    }
    appendUtf8(out, cp);
    i += len;
  }
  return out;
}

}  // namespace lumbrel
