#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/fixture_path.h"
#include "support/scratch_folder.h"

namespace lumbrel::testing {

// A copy of a fixture with names changed in place, written into the folder as hostile.mdb: every
// UTF-16LE occurrence of each `from` (Jet 4 keeps its names so in the catalogue pages) becomes
// `to`, which must have as many characters, so that every page keeps its layout. Only ASCII
// names. A name not found fails the test.
inline std::string patchedCopy(const ScratchFolder& folder, const std::string& fixtureName,
                               const std::vector<std::pair<std::string, std::string>>& changes) {
  std::ifstream in(fixture(fixtureName), std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto utf16 = [](const std::string& ascii) {
    std::string out;
    for (const char c : ascii) {
      out += c;
      out += '\0';
    }
    return out;
  };
  for (const auto& [from, to] : changes) {
    EXPECT_EQ(from.size(), to.size()) << from;
    const std::string fb = utf16(from);
    const std::string tb = utf16(to);
    int found = 0;
    for (auto at = std::search(bytes.begin(), bytes.end(), fb.begin(), fb.end()); at != bytes.end();
         at = std::search(at + 1, bytes.end(), fb.begin(), fb.end())) {
      std::copy(tb.begin(), tb.end(), at);
      ++found;
    }
    EXPECT_GT(found, 0) << "not in the file: " << from;
  }
  return folder.write("hostile.mdb", bytes);
}

}  // namespace lumbrel::testing
