#pragma once

#include <string>
#include <vector>

#include "source/catalogue.h"
#include "source/catalogue_part.h"

namespace lumbrel {

// Reads the whole catalogue of a file that has passed checkSourceFile, through libmdb. Throws
// SourceError when libmdb cannot read it. Self-contained (file name in, plain structs out), so
// that it can run wherever the caller chooses.
Catalogue readCatalogue(const std::string& path, SourceFormat format);

// One of `passes` reading passes over the file: pass `pass` (from 0) reads the user tables
// whose position among them leaves `pass` when divided by `passes`; pass 0 also reads the
// relationships and stored queries. Throws SourceError as readCatalogue does.
CataloguePart readCataloguePart(const std::string& path, SourceFormat format, unsigned pass,
                                unsigned passes);

// The catalogue from the parts of every pass, in pass order: what readCatalogue returns. Uses
// no libmdb. Throws SourceError when the parts do not fit together.
Catalogue assembleCatalogue(const std::string& path, SourceFormat format,
                            std::vector<CataloguePart> parts);

}  // namespace lumbrel
