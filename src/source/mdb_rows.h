#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "source/mdb_raii.h"
#include "source/stored_objects.h"

namespace lumbrel::mdb {

using Row = std::vector<std::optional<std::string>>;

// Every row of a table of the file, in stored order, with the named columns as UTF-8 text
// (numbers as decimal text); a null or empty value is nullopt, and so is a column the table
// lacks. No table (nullptr) yields no rows; one that libmdb cannot read, or of which fewer rows
// are read than its definition counts, yields nullopt.
std::optional<std::vector<Row>> readRows(MdbHandle* mdb, const StoredObject* object,
                                         const std::vector<std::string>& columns);

// The same rows one at a time: `each` is given each row in turn, in a Row that the next one
// overwrites (its values may be moved out). False where readRows gives nullopt; rows given
// before that are not taken back.
bool eachRow(MdbHandle* mdb, const StoredObject* object, const std::vector<std::string>& columns,
             const std::function<void(Row&)>& each);

}  // namespace lumbrel::mdb
