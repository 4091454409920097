#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fixture_dir.h"

namespace lumbrel::testing {

// The path of a test database under the fixtures folder; a missing fixture fails the test with
// its name.
inline std::string fixture(const std::string& relative) {
  const std::string path = fixturePath(relative);
  if (!std::filesystem::exists(path)) {
    ADD_FAILURE() << "test database not found: " << path;
  }
  return path;
}

// Every .mdb file under the fixtures folder, in name order (not the .accdb, which a data copy by
// the server refuses); none found fails the test.
inline std::vector<std::string> everyMdbFixture() {
  std::vector<std::string> paths;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(LUMBREL_FIXTURES_DIR))) {
    if (entry.path().extension() == ".mdb") {
      paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) {
    ADD_FAILURE() << "no fixtures under " << LUMBREL_FIXTURES_DIR;
  }
  return paths;
}

// The whole content of a file, for tests that make damaged copies of a fixture.
inline std::vector<char> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace lumbrel::testing
