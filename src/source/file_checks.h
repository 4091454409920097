#pragma once

#include <string>

#include "source/catalogue.h"

namespace lumbrel {

// Cheap checks of the file before libmdb sees it: that it exists and is a regular, readable file
// of whole Jet pages with a Jet header, that it is a Jet 3 or Jet 4 database (not an .accdb), and
// that it has no database password. Returns the format; throws SourceError naming the file and
// what is wrong.
SourceFormat checkSourceFile(const std::string& path);

}  // namespace lumbrel
