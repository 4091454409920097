#pragma once

#include <cstdint>
#include <string>

#include "source/catalogue.h"

namespace lumbrel {

// Cheap checks of the file before libmdb sees it: that it exists and is a regular, readable file
// of whole pages with a Jet or ACE header of a version libmdb knows (Jet 3, Jet 4, or an Access
// 2007 to 2019 .accdb), and that it has no database password. Returns the format; throws
// SourceError naming the file and what is wrong.
SourceFormat checkSourceFile(const std::string& path);

// For a data copy that SQL Server does itself, opening the file through the Jet OLE DB provider:
// checks the file as checkSourceFile does and refuses an .accdb, which that provider cannot read,
// saying what the user can do instead. Throws SourceError.
void refuseWhereJetOpensTheFile(const std::string& path);

// How many objects (tables, queries, Jet's own entries) the file says it holds, as MSysObjects'
// definition counts its rows; 0 when that cannot be read. Only a hint: a damaged file may say
// anything here.
std::uint32_t storedObjectCount(const std::string& path, SourceFormat format);

}  // namespace lumbrel
