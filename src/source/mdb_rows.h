#pragma once

#include <optional>
#include <string>
#include <vector>

#include "source/mdb_raii.h"

namespace lumbrel::mdb {

using Row = std::vector<std::optional<std::string>>;

// Every row of the table `name`, in stored order, with the named columns as UTF-8 text (numbers
// as decimal text); a null or empty value is nullopt, and so is a column the table lacks. A table
// the file lacks yields no rows; one that it lists but libmdb cannot read yields nullopt.
std::optional<std::vector<Row>> readRows(MdbHandle* mdb, const std::string& name,
                                         const std::vector<std::string>& columns);

}  // namespace lumbrel::mdb
