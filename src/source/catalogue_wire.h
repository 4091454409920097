#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "source/catalogue.h"
#include "source/catalogue_part.h"

namespace lumbrel {

// The packed form of a catalogue did not come out or unpack as it should: a fault of this tool,
// not of the file being read.
class PackedCatalogueError : public LumbrelError {
 public:
  explicit PackedCatalogueError(const std::string& what)
      : LumbrelError("读取进程交回的数据库目录无法解读(" + what +
                     "):这是本工具的错误,不是文件的问题,请报告此问题。") {}
};

// A compact binary form of the whole catalogue, warnings included, in which a reading process
// hands it back to its parent: every byte of a name survives, and packing and unpacking cost
// little beside reading the file. `lead` goes first, before the catalogue, in the same block.
std::string packCatalogue(const Catalogue& cat, std::string_view lead = {});

// The inverse of packCatalogue. Throws PackedCatalogueError on bytes that are not a whole packed
// catalogue.
Catalogue unpackCatalogue(std::string_view bytes);

// The same for what one reading pass hands back.
std::string packCataloguePart(const CataloguePart& part, std::string_view lead = {});
CataloguePart unpackCataloguePart(std::string_view bytes);

}  // namespace lumbrel
