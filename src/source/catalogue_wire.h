#pragma once

#include <string>
#include <string_view>

#include "source/catalogue.h"
#include "source/catalogue_part.h"

namespace lumbrel {

// A compact binary form of the whole catalogue, warnings included, in which a reading process
// hands it back to its parent: every byte of a name survives, and packing and unpacking cost
// little beside reading the file. `lead` goes first, before the catalogue, in the same block.
std::string packCatalogue(const Catalogue& cat, std::string_view lead = {});

// The inverse of packCatalogue. Throws std::runtime_error on bytes that are not a whole packed
// catalogue.
Catalogue unpackCatalogue(std::string_view bytes);

// The same for what one reading pass hands back.
std::string packCataloguePart(const CataloguePart& part, std::string_view lead = {});
CataloguePart unpackCataloguePart(std::string_view bytes);

}  // namespace lumbrel
