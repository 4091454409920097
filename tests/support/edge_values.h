#pragma once

#include <string>

// Values of synthetic/edge.mdb known from how the file was made (its README), written out once
// for the tests that check they arrive exactly.
namespace lumbrel::testing {

// AllTypes row 3's OLE value in upper-case hex: 300 bytes counting up by 7 from 3, a zero byte
// among them (byte 219).
inline std::string edgeOleHex() {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (int i = 0; i < 300; ++i) {
    const int b = (3 + 7 * i) % 256;
    hex += kHex[b / 16];
    hex += kHex[b % 16];
  }
  return hex;
}

// AllTypes row 3's memo: 8,890 characters in 500 lines, line feeds and all.
inline std::string edgeMemo() {
  std::string memo;
  for (int i = 0; i < 500; ++i) {
    memo += "memo line " + std::to_string(i) + " 中文 \n";
  }
  return memo;
}

}  // namespace lumbrel::testing
