#pragma once

#include <cstdint>

#include "source/mdb_raii.h"

namespace lumbrel::mdb {

// A table's definition (its columns and indexes can then be read through libmdb), without the
// maps of its data pages: the catalogue never reads a user table's rows, and those maps cost two
// page reads per table. The entry must outlive the definition. nullptr when the definition page
// cannot be read, is not one, or claims more columns and indexes than a file of file_bytes
// could hold (libmdb would allocate for every one it is told of).
TableDef readDefinitionOnly(MdbCatalogEntry* entry, std::uint64_t file_bytes);

// Whether libmdb can walk the table's map of data pages to fetch its rows: a damaged definition
// leaves no map, or one too short for its kind, and libmdb reads through it without a check.
bool hasUsablePageMap(const MdbTableDef& table);

// The size of the open file in bytes.
std::uint64_t fileBytes(MdbHandle* mdb);

}  // namespace lumbrel::mdb
