#pragma once

#include <string>
#include <string_view>

namespace lumbrel::testing {

// Text as Jet 4 stores it uncompressed: UTF-16, little-endian.
inline std::string utf16(std::u16string_view text) {
  std::string bytes;
  for (const char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

}  // namespace lumbrel::testing
