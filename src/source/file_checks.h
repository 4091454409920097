#pragma once

#include <cstdint>
#include <string>

#include "source/catalogue.h"

namespace lumbrel {

// Cheap checks of the file before libmdb sees it: that it exists and is a regular, readable file
// of whole Jet pages with a Jet header, that it is a Jet 3 or Jet 4 database (not an .accdb), and
// that it has no database password. Returns the format; throws SourceError naming the file and
// what is wrong.
SourceFormat checkSourceFile(const std::string& path);

// How many objects (tables, queries, Jet's own entries) the file says it holds, as MSysObjects'
// definition counts its rows; 0 when that cannot be read. Only a hint: a damaged file may say
// anything here.
std::uint32_t storedObjectCount(const std::string& path, SourceFormat format);

}  // namespace lumbrel
