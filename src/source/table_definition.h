#pragma once

#include "source/mdb_raii.h"

namespace lumbrel::mdb {

// A table's definition (its columns and indexes can then be read through libmdb), without the
// maps of its data pages: the catalogue never reads a user table's rows, and those maps cost two
// page reads per table. The entry must outlive the definition. nullptr when the definition page
// cannot be read or is not one.
TableDef readDefinitionOnly(MdbCatalogEntry* entry);

}  // namespace lumbrel::mdb
