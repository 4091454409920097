#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "source/mdb_raii.h"

namespace lumbrel::mdb {

// Whether libmdb can walk the table's map of data pages to fetch its rows: a damaged definition
// leaves no map, or one too short for its kind, and libmdb reads through it without a check.
bool hasUsablePageMap(const MdbTableDef& table);

// The pages the table's map lists, in order: walked once here, where libmdb's walk starts over
// from the map's first bit for each page it looks for. The map must be usable (hasUsablePageMap).
std::vector<unsigned long> dataPages(MdbHandle* mdb, const MdbTableDef& table);
// The same for a map given by its bytes (at least one: its kind).
std::vector<unsigned long> dataPages(MdbHandle* mdb, std::string_view map);
// Those of them from page `from` up to (not including) page `to`; a map page whose share of the
// file lies outside that range is not read.
std::vector<unsigned long> dataPages(MdbHandle* mdb, std::string_view map, std::uint64_t from,
                                     std::uint64_t to);

// Whether a map's bytes are long enough for its kind, as hasUsablePageMap asks of a definition's.
bool isUsablePageMap(std::string_view map);

// Row `pg_row` (page << 8 | row number) of a data page, read into the handle's alt_pg_buf: the
// view is valid until the next read there. nullopt when the page cannot be read, is no data page,
// or has no such row.
std::optional<std::string_view> pageRow(MdbHandle* mdb, std::uint32_t pg_row);

// The size of the open file in bytes.
std::uint64_t fileBytes(MdbHandle* mdb);

}  // namespace lumbrel::mdb
