#pragma once

#include <cstddef>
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

// Packs a reading pass's part a table at a time, as the tables are read, into the same bytes as
// packCataloguePart: the reading process then keeps one table at a time besides the packed
// bytes, instead of every table and their packed copy.
class PartPacker {
 public:
  // `tables` are to be added; `room` bytes are set aside for the packed form at once (address
  // space only, until they are written), so that it is seldom moved while it grows.
  PartPacker(std::string_view lead, std::size_t tables, std::size_t room);

  void add(const Table& table);
  // The packed part: `lead`, the tables added, then the other members of `rest`, which has no
  // tables of its own. Throws PackedCatalogueError when the tables added are not those announced.
  std::string finish(const CataloguePart& rest);

 private:
  std::string out_;
  std::size_t announced_;
  std::size_t added_ = 0;
};

}  // namespace lumbrel
