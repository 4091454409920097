#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// The whole content of a file, for tests that make damaged copies of a fixture.
inline std::vector<char> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace lumbrel::test
