#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "source/catalogue_json.h"
#include "source/catalogue_reader.h"
#include "source/file_checks.h"
#include "source/isolated_reader.h"
#include "source/source_connection.h"
#include "support/fixture_path.h"

namespace lumbrel {
namespace {

namespace fs = std::filesystem;

// Inputs on which libmdb crashed, hung or ran out of memory, kept by bench/shrink-finding as
// patches against a fixture: "fixture NAME", then lines "OFFSET HEXBYTES".
struct Finding {
  std::string name;
  std::string fixture;
  std::vector<std::pair<std::size_t, std::string>> patches;
};

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::vector<Finding> findings() {
  std::vector<Finding> out;
  for (const auto& entry : fs::directory_iterator(LUMBREL_DAMAGED_DIR)) {
    if (entry.path().extension() != ".patch") {
      continue;
    }
    Finding f;
    f.name = entry.path().stem().string();
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string first;
      std::string second;
      words >> first >> second;
      if (first.empty() || first[0] == '#') {
        continue;
      }
      if (first == "fixture") {
        f.fixture = second;
      } else {
        f.patches.emplace_back(std::stoul(first, nullptr, 16), fromHex(second));
      }
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Each ends in a clear error, or (where the reader no longer asks libmdb for the damaged part)
// in the whole catalogue; never in a crash, a hang or a part of the catalogue.
TEST(FuzzFindings, EachEndsInAClearErrorOrTheWholeCatalogue) {
  const std::vector<Finding> all = findings();
  ASSERT_FALSE(all.empty()) << "no findings in " << LUMBREL_DAMAGED_DIR;
  // One folder per process: other worktrees may run the same test at the same time.
  const fs::path dir =
      fs::temp_directory_path() / ("lumbrel-fuzz-findings-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const Finding& f : all) {
    SCOPED_TRACE(f.name);
    std::ifstream in(testing::fixture(f.fixture), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const auto& [offset, patch] : f.patches) {
      ASSERT_LE(offset + patch.size(), bytes.size());
      bytes.replace(offset, patch.size(), patch);
    }
    const std::string path = (dir / (f.name + ".mdb")).string();
    std::ofstream(path, std::ios::binary) << bytes;
    if (f.name.rfind("guarded-", 0) == 0) {
      // libmdb fails on these inside its own reading of a row, before any check of the reader
      // can look at the row: only the reading processes of a real open stand between them and
      // the tool, and they must turn them into the "damaged file" message, however many read.
      const SourceFormat format = checkSourceFile(path);
      const std::vector<std::function<void()>> opens = {
          [&] { openDB(path); },
          [&] { readCatalogueIsolated(path, format, catalogueReadLimits(bytes.size()), 2); }};
      for (const auto& open : opens) {
        try {
          open();
          ADD_FAILURE() << "opened";
        } catch (const SourceError& e) {
          const std::string message = e.what();
          EXPECT_NE(message.find(path), std::string::npos) << message;
          EXPECT_NE(message.find("已损坏"), std::string::npos) << message;
        }
      }
      continue;
    }
    // Read in this process: the reader's own checks must stop each of these before libmdb
    // fails on it. A crash or hang here is a regression that the child process of a real open
    // would only have turned into a "damaged file" message.
    try {
      const Catalogue cat = readCatalogue(path, checkSourceFile(path));
      // Damage that the reader steps around (an object it does not read) leaves the catalogue
      // whole.
      const std::string intact = testing::fixture(f.fixture);
      Catalogue whole = readCatalogue(intact, checkSourceFile(intact));
      whole.file = cat.file;
      EXPECT_EQ(catalogueToJson(cat), catalogueToJson(whole));
    } catch (const SourceError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find("已损坏"), std::string::npos) << message;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lumbrel
