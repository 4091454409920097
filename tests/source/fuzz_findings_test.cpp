#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "damaged_messages.h"
#include "row_text.h"
#include "source/catalogue_json.h"
#include "source/catalogue_reader.h"
#include "source/file_checks.h"
#include "source/isolated_reader.h"
#include "source/source_connection.h"
#include "source/table_rows.h"
#include "support/fixture_path.h"

namespace lumbrel {
namespace {

namespace fs = std::filesystem;

// Inputs on which libmdb crashed, hung or ran out of memory, kept by bench/shrink-finding as
// patches against a fixture: "fixture NAME", then lines "OFFSET HEXBYTES". Each failed so at the
// commit before the reader learned to refuse it.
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

// Each is refused with the reader's message naming the part it cannot read: in this process, by
// the reader's own checks before libmdb fails on it (a crash or hang here is a regression that
// the reading processes of a real open would only have turned into a message), and as a run reads
// it, in one reading process and in two side by side. Never a crash, a hang, or a part of the
// catalogue.
TEST(FuzzFindings, EachIsRefusedInProcessAndInReadingProcesses) {
  const std::vector<Finding> all = findings();
  ASSERT_FALSE(all.empty()) << "no findings in " << LUMBREL_DAMAGED_DIR;
  // One folder per process: other worktrees may run the same test at the same time.
  const fs::path dir =
      fs::temp_directory_path() / ("lumbrel-fuzz-findings-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const Finding& f : all) {
    SCOPED_TRACE(f.name);
    const std::string intact_path = testing::fixture(f.fixture);
    std::ifstream in(intact_path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const auto& [offset, patch] : f.patches) {
      ASSERT_LE(offset + patch.size(), bytes.size());
      bytes.replace(offset, patch.size(), patch);
    }
    const std::string path = (dir / (f.name + ".mdb")).string();
    std::ofstream(path, std::ios::binary) << bytes;
    const std::set<std::string> refusals =
        testing::readerRefusals(path, readCatalogue(intact_path, checkSourceFile(intact_path)));
    const SourceFormat format = checkSourceFile(path);
    const auto refusal = [&](const std::function<void()>& open) -> std::string {
      try {
        open();
        ADD_FAILURE() << "read";
        return "";
      } catch (const SourceError& e) {
        EXPECT_TRUE(refusals.contains(e.what())) << e.what();
        return e.what();
      }
    };
    const std::string here = refusal([&] { readCatalogue(path, format); });
    // One reading process reads as this process does: the same message.
    EXPECT_EQ(refusal([&] { openDB(path); }), here);
    // Two share out the tables: the one that names a table may name another.
    refusal([&] { readCatalogueIsolated(path, format, catalogueReadLimits(bytes.size()), 2); });
  }
  fs::remove_all(dir);
}

// Each read row by row, table by table, with the intact file's catalogue (as a file damaged after
// it was opened): every table reads as from the intact file, or ends in the damaged-file message
// naming it. Never a crash, a hang or other values.
TEST(FuzzFindings, EachReadsIntactOrIsRefusedRowByRow) {
  const fs::path dir =
      fs::temp_directory_path() / ("lumbrel-fuzz-rows-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const Finding& f : findings()) {
    SCOPED_TRACE(f.name);
    const std::string intact_path = testing::fixture(f.fixture);
    std::ifstream in(intact_path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const auto& [offset, patch] : f.patches) {
      ASSERT_LE(offset + patch.size(), bytes.size());
      bytes.replace(offset, patch.size(), patch);
    }
    const std::string path = (dir / (f.name + ".mdb")).string();
    std::ofstream(path, std::ios::binary) << bytes;
    const Catalogue cat = readCatalogue(intact_path, checkSourceFile(intact_path));
    const auto intact = fileRowSource(intact_path, cat);
    const auto damaged = fileRowSource(path, cat);
    for (const Table& table : cat.tables) {
      SCOPED_TRACE(table.name);
      const std::vector<Row> expected = testing::allRows(*intact, table);
      try {
        const std::vector<Row> rows = testing::allRows(*damaged, table);
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
          for (std::size_t c = 0; c < rows[r].size(); ++c) {
            ASSERT_EQ(testing::valueText(rows[r][c]), testing::valueText(expected[r][c]));
          }
        }
      } catch (const SourceError& e) {
        const std::string shape =
            testing::damagedMessage(path, "表 [" + table.name + "] 的数据(\x01)");
        const std::string message = e.what();
        EXPECT_TRUE(message.starts_with(shape.substr(0, shape.find('\x01')))) << message;
        EXPECT_TRUE(message.ends_with(shape.substr(shape.find('\x01') + 1))) << message;
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lumbrel
