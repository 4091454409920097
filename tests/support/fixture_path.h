#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace lumbrel::test {

// The path of a test database under the fixtures folder; a missing fixture fails the test with
// its name.
inline std::string fixture(const std::string& relative) {
  const std::string path = std::string(LUMBREL_FIXTURES_DIR) + "/" + relative;
  if (!std::filesystem::exists(path)) {
    ADD_FAILURE() << "test database not found: " << path;
  }
  return path;
}

}  // namespace lumbrel::test
