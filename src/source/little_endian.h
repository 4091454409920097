#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumbrel {

// The unsigned number stored in `width` bytes (at most 4) at p, least significant byte first,
// as Jet stores every number of its pages. Two and four bytes, the widths of nearly every
// number read, are loaded whole where the machine stores numbers the same way.
inline std::uint32_t littleEndian(const unsigned char* p, std::size_t width) {
  if constexpr (std::endian::native == std::endian::little) {
    if (width == 2) {
      std::uint16_t value = 0;
      std::memcpy(&value, p, sizeof value);
      return value;
    }
    if (width == 4) {
      std::uint32_t value = 0;
      std::memcpy(&value, p, sizeof value);
      return value;
    }
  }
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) {
    value = value << 8 | p[i];
  }
  return value;
}

}  // namespace lumbrel
