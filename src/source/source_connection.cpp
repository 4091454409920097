#include "source/source_connection.h"

#include "source/catalogue_reader.h"
#include "source/file_checks.h"

namespace lumbrel {

std::string sourceConnectionStringFor(const std::string& DB_Name) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + DB_Name;
}

SourceConnection openDB(const std::string& DB_Name) {
  SourceConnection connection;
  connection.SourceConnectionString = sourceConnectionStringFor(DB_Name);
  connection.catalogue = readCatalogue(DB_Name, checkSourceFile(DB_Name));
  return connection;
}

void closeDB(SourceConnection& connection) {
  // The catalogue was read whole at open time: nothing of the file stays open.
  connection.catalogue = Catalogue{};
}

}  // namespace lumbrel
