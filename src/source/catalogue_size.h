#pragma once

#include <cstddef>

#include "source/catalogue.h"

namespace lumbrel {

// How much a catalogue holds: what a text made from it (the script, the listing) is sized by,
// so that room for the text can be set aside before it is written.
struct CatalogueSize {
  std::size_t tables = 0;
  std::size_t columns = 0;
  std::size_t indexes = 0;
  std::size_t index_columns = 0;
  std::size_t foreign_keys = 0;  // rows, one per column pair
  std::size_t views = 0;
  std::size_t view_columns = 0;
  std::size_t table_name_bytes = 0;
  std::size_t column_name_bytes = 0;
  std::size_t index_bytes = 0;        // index names and their columns' names
  std::size_t foreign_key_bytes = 0;  // the names in every foreign-key row
  std::size_t view_bytes = 0;         // view names, texts and column names
  std::size_t other_bytes = 0;        // defaults, warnings, the file's name
};

CatalogueSize catalogueSize(const Catalogue& cat);

}  // namespace lumbrel
