#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "row_text.h"
#include "source/catalogue_reader.h"
#include "source/file_checks.h"
#include "source/table_rows.h"
#include "support/child_process.h"
#include "support/fixture_path.h"

namespace lumbrel {
namespace {

using Shown = std::optional<std::string>;

// One table as the second reader read it: its columns by name, its rows in stored order, the
// count of rows its definition records.
struct ReadTable {
  std::vector<std::string> columns;
  std::int64_t recorded_rows = -1;
  std::vector<std::vector<Shown>> rows;
};

// `node`, found on PATH; empty when there is none.
std::string nodeProgram() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / "node";
    if (!folder.empty() && std::filesystem::exists(candidate)) {
      return candidate.string();
    }
  }
  return {};
}

// Every table of the file as npm's mdb-reader reads it (tests/second-reader/dump.mjs). A machine
// without node or mdb-reader fails the test: it is installed by scripts/setup-debian.
std::map<std::string, ReadTable> secondReading(const std::string& file) {
  std::map<std::string, ReadTable> tables;
  const std::string modules = LUMBREL_SECOND_READER_DIR;
  const std::string node = nodeProgram();
  if (node.empty() || !std::filesystem::exists(modules + "/node_modules/mdb-reader/package.json")) {
    ADD_FAILURE() << "node or npm's mdb-reader is missing (looked in " << modules
                  << "): run scripts/setup-debian";
    return tables;
  }
  testing::ChildProcess reader({node, LUMBREL_SECOND_READER_SCRIPT, modules, file});
  const testing::ChildProcess::Result result = reader.wait(std::chrono::minutes(5));
  if (result.exitCode != 0) {
    ADD_FAILURE() << "mdb-reader could not read " << file << ": " << result.err;
    return tables;
  }
  std::istringstream lines(result.out);
  std::string line;
  ReadTable* current = nullptr;
  while (std::getline(lines, line)) {
    if (line.starts_with("T")) {
      const auto head = nlohmann::json::parse(line.substr(1));
      current = &tables[head.at("name").get<std::string>()];
      current->columns = head.at("columns").get<std::vector<std::string>>();
      current->recorded_rows = head.at("rows").get<std::int64_t>();
      continue;
    }
    std::vector<Shown> row;
    for (const auto& v : nlohmann::json::parse(line)) {
      row.push_back(v.is_null() ? Shown() : Shown(v.get<std::string>()));
    }
    current->rows.push_back(std::move(row));
  }
  return tables;
}

// Whether the two readers' texts stand for the same value. Reals are held by their bits: each
// side writes the shortest text that reads back as the same double, but in its own notation
// ("1e-7" against "1e-07").
bool sameValue(const Shown& ours, const Shown& theirs) {
  if (ours && theirs && ours->starts_with("r:") && theirs->starts_with("r:")) {
    const double a = std::strtod(ours->c_str() + 2, nullptr);
    const double b = std::strtod(theirs->c_str() + 2, nullptr);
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  }
  return ours == theirs;
}

// Compares every value of every table of the catalogue with the second reader's; the number of
// values that differ (each reported).
int compareFile(const std::string& path, const Catalogue& cat) {
  const std::map<std::string, ReadTable> theirs = secondReading(path);
  EXPECT_EQ(theirs.size(), cat.tables.size());
  const auto source = fileRowSource(path, cat);
  int differing = 0;
  for (const Table& table : cat.tables) {
    SCOPED_TRACE(table.name);
    const auto found = theirs.find(table.name);
    if (found == theirs.end()) {
      ADD_FAILURE() << "the second reader has no table " << table.name;
      continue;
    }
    const ReadTable& other = found->second;
    EXPECT_EQ(table.recorded_rows, other.recorded_rows);
    // Their column of each of ours, by name.
    std::vector<std::size_t> at;
    for (const Column& column : table.columns) {
      std::size_t i = 0;
      while (i < other.columns.size() && other.columns[i] != column.name) {
        ++i;
      }
      EXPECT_LT(i, other.columns.size()) << column.name;
      at.push_back(i);
    }
    std::size_t r = 0;
    source->readRows(table, 1000, [&](const std::vector<Row>& batch) {
      for (const Row& row : batch) {
        if (r >= other.rows.size()) {
          ADD_FAILURE() << "row " << r << " only we read";
          ++differing;
          ++r;
          continue;
        }
        for (std::size_t c = 0; c < row.size(); ++c) {
          const Shown mine = testing::valueText(row[c]);
          const Shown& second = at[c] < other.rows[r].size() ? other.rows[r][at[c]] : Shown();
          if (!sameValue(mine, second)) {
            ++differing;
            ADD_FAILURE() << "row " << r << ", column " << table.columns[c].name << ": we read "
                          << mine.value_or("NULL") << ", mdb-reader " << second.value_or("NULL");
          }
        }
        ++r;
      }
      return true;
    });
    EXPECT_EQ(r, other.rows.size());
  }
  return differing;
}

// Every value of every table of every fixture, the Access 2007 file ASampleDatabase.accdb
// included, is the value npm's mdb-reader, a reader of its own written in JavaScript, reads from
// the same bytes.
TEST(SecondReader, EveryValueOfEveryFixtureIsTheSame) {
  std::vector<std::string> paths = testing::everyMdbFixture();
  paths.push_back(testing::fixture("real/ASampleDatabase.accdb"));
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const Catalogue cat = readCatalogue(path, checkSourceFile(path));
    EXPECT_EQ(compareFile(path, cat), 0);
  }
}

}  // namespace
}  // namespace lumbrel
