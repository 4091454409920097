#pragma once

#include <cstdint>
#include <vector>

#include "source/mdb_raii.h"

namespace lumbrel::mdb {

// Whether libmdb can walk the table's map of data pages to fetch its rows: a damaged definition
// leaves no map, or one too short for its kind, and libmdb reads through it without a check.
bool hasUsablePageMap(const MdbTableDef& table);

// The pages the table's map lists, in order: walked once here, where libmdb's walk starts over
// from the map's first bit for each page it looks for. The map must be usable (hasUsablePageMap).
std::vector<unsigned long> dataPages(MdbHandle* mdb, const MdbTableDef& table);

// The size of the open file in bytes.
std::uint64_t fileBytes(MdbHandle* mdb);

}  // namespace lumbrel::mdb
