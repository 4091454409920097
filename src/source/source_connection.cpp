#include "source/source_connection.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "source/file_checks.h"
#include "source/isolated_reader.h"
#include "source/schema_questions.h"

namespace lumbrel {
namespace {

bool g_leave_to_process_end = false;

}  // namespace

std::string sourceConnectionStringFor(const std::string& DB_Name) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + DB_Name;
}

SourceConnection openDB(const std::string& DB_Name) {
  SourceConnection connection;
  connection.SourceConnectionString = sourceConnectionStringFor(DB_Name);
  const SourceFormat format = checkSourceFile(DB_Name);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(DB_Name, ec);
  // libmdb trusts the file: it reads in a child process, so that a damaged file that makes it
  // crash, hang or eat memory ends in a message instead of taking the tool down.
  connection.catalogue =
      readCatalogueIsolated(DB_Name, format, catalogueReadLimits(ec ? 0 : size),
                            catalogueReaders(storedObjectCount(DB_Name, format)));
  indexCatalogue(connection.catalogue);
  return connection;
}

void closeDB(SourceConnection& connection) {
  // The catalogue was read whole at open time: nothing of the file stays open.
  if (g_leave_to_process_end) {
    static std::vector<Catalogue> left;
    left.push_back(std::move(connection.catalogue));
  }
  connection.catalogue = Catalogue{};
}

void leaveCataloguesToProcessEnd() {
  g_leave_to_process_end = true;
}

}  // namespace lumbrel
