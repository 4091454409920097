#pragma once

#include <cstddef>
#include <vector>

#include "script/run_context.h"

namespace lumbrel {

// The table as the row source reads it: the file's own (ctx.rows_catalogue), when the run's
// catalogue is a copy with columns left out.
const Table& readTable(const RunContext& ctx, const Table& table);

// Where each of the table's columns stands among the columns of the rows as they are read.
// Throws LumbrelError naming a column the rows do not hold.
std::vector<std::size_t> columnPlaces(const Table& table, const Table& read);

}  // namespace lumbrel
