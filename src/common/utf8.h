#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumbrel {

// Length (1 to 4) of the UTF-8 sequence at text[i], with its code point in cp; 0 when the bytes
// there are not valid UTF-8 (cut short, overlong, a surrogate or past U+10FFFF).
std::size_t decodeUtf8(std::string_view text, std::size_t i, char32_t& cp);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace lumbrel
