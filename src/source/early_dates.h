#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "source/mdb_raii.h"
#include "source/table_shape.h"

namespace lumbrel::mdb {

// Whether a Jet date (days since 30 December 1899, the fraction the time of day) falls before
// 1 January 1753, the first day SQL Server's datetime holds.
bool isBefore1753(double jet_date);

// For each Date/Time column of the table whose definition starts on `definition_page` and reads
// as `shape`, in the order of shape.columns, how many of the table's values fall before 1753;
// nullopt when some of its rows cannot be read (a page of its data damaged), so that nothing is
// counted short without a word. The rows are read from their pages with what the definition
// already said: the definition is not parsed again, and no other value of a row is looked at.
std::optional<std::vector<std::int64_t>> countEarlyDates(MdbHandle* mdb,
                                                         unsigned long definition_page,
                                                         const TableShape& shape);

}  // namespace lumbrel::mdb
