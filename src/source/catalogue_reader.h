#pragma once

#include <string>

#include "source/catalogue.h"

namespace lumbrel {

// Reads the whole catalogue of a file that has passed checkSourceFile, through libmdb. Throws
// SourceError when libmdb cannot read it. Self-contained (file name in, plain structs out), so
// that it can run wherever the caller chooses.
Catalogue readCatalogue(const std::string& path, SourceFormat format);

}  // namespace lumbrel
