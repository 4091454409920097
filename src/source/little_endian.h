#pragma once

#include <cstddef>
#include <cstdint>

namespace lumbrel {

// The unsigned number stored in `width` bytes (at most 4) at p, least significant byte first,
// as Jet stores every number of its pages.
inline std::uint32_t littleEndian(const unsigned char* p, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) {
    value = value << 8 | p[i];
  }
  return value;
}

}  // namespace lumbrel
