#pragma once

#include <string>

namespace lumbrel::testing {

// Where a test database lies: under the fixtures folder (LUMBREL_FIXTURES_DIR).
inline std::string fixturePath(const std::string& relative) {
  return std::string(LUMBREL_FIXTURES_DIR) + "/" + relative;
}

}  // namespace lumbrel::testing
