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

// For a program that ends as soon as its run is done (the command line): closeDB then leaves the
// catalogue's memory to the end of the process instead of freeing it block by block, which for a
// file of a thousand tables costs as much as a twentieth of the run. The program must then end
// with std::quick_exit, which skips the static destructors that would free it all the same.
void leaveCataloguesToProcessEnd();

}  // namespace lumbrel
