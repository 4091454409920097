/*
 * Checks that MappedFile exposes a file's exact size and bytes, and that a missing path, an empty
 * file or a folder each make it throw a SourceError whose message contains the path.
 */
#include "source/mapped_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "source/error.h"
#include "support/fixture_path.h"
#include "support/scratch_folder.h"

namespace lumbrel {
namespace {

TEST(MappedFile, HoldsTheWholeFile) {
  const std::string path = test::fixture("real/testV1997.mdb");
  const std::vector<char> bytes = test::bytesOf(path);
  const MappedFile file(path);
  ASSERT_EQ(file.size(), bytes.size());
  EXPECT_EQ(std::memcmp(file.data(), bytes.data(), bytes.size()), 0);
}

TEST(MappedFile, FilesThatCannotBeMappedAreErrorsNamingThem) {
  const test::ScratchFolder folder("lumbrel-mapped");
  const std::vector<std::string> paths = {
      (folder.path() / "missing.mdb").string(), folder.write("empty.mdb", {}),
      folder.path().string(),  // a folder opens, but is no file to map
  };
  for (const std::string& path : paths) {
    try {
      const MappedFile file(path);
      ADD_FAILURE() << "mapped " << path;
    } catch (const SourceError& e) {
      // Only the path is looked for in the message, and any other exception type escapes the catch
      // and fails the test.
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace lumbrel
