#pragma once

#include <string>

#include "source/catalogue.h"

namespace lumbrel {

// An opened source file: its catalogue, read once, and the connection text kept for messages.
struct SourceConnection {
  std::string SourceConnectionString;
  Catalogue catalogue;
};

// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path.
std::string sourceConnectionStringFor(const std::string& DB_Name);

// Opens the file and reads its whole catalogue. Throws SourceError with a message that names the
// file and what is wrong (missing, not an Access database, damaged, encrypted, ...).
SourceConnection openDB(const std::string& DB_Name);
void closeDB(SourceConnection& connection);

}  // namespace lumbrel
