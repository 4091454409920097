#pragma once

#include <cstddef>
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

// Where a reading pass puts each of its tables as soon as it has read it.
class TableSink {
 public:
  virtual ~TableSink() = default;
  // Before the first table: how many the pass will hand over.
  virtual void expect(std::size_t tables) = 0;
  virtual void take(Table table) = 0;
};

// The same, handing each table to `tables` instead of keeping it: the part returned has no
// tables, only the rest.
CataloguePart readCataloguePart(const std::string& path, SourceFormat format, unsigned pass,
                                unsigned passes, TableSink& tables);

// The catalogue from the parts of every pass, in pass order: what readCatalogue returns. Uses
// no libmdb. Throws SourceError when the parts do not fit together.
Catalogue assembleCatalogue(const std::string& path, SourceFormat format,
                            std::vector<CataloguePart> parts);

}  // namespace lumbrel
