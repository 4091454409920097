#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "source/mdb_raii.h"
#include "source/stored_objects.h"

namespace lumbrel::mdb {

// Whether a Jet date (days since 30 December 1899, the fraction the time of day) falls before
// 1 January 1753, the first day SQL Server's datetime holds.
bool isBefore1753(double jet_date);

// For each Date/Time column of the table, given by its number in the row (row_numbers), how many
// of the table's values fall before 1753; nullopt when some of its rows cannot be read (a page of
// its data damaged), so that nothing is counted short without a word.
std::optional<std::vector<std::int64_t>> countEarlyDates(MdbHandle* mdb, const StoredObject& object,
                                                         const std::vector<int>& row_numbers);

}  // namespace lumbrel::mdb
