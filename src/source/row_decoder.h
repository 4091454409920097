#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "source/catalogue.h"
#include "source/mdb_raii.h"
#include "source/row_values.h"

namespace lumbrel::mdb {

// Where a table's rows cannot all be read, said as the part of the file that is damaged.
struct RowReadFailure {
  std::string why;  // what was found, for the message: "第 N 页不是该表的数据页", ...
};

// Called with each row as it is read; returns false to stop reading. The row is overwritten by
// the next one: a caller that keeps it copies it.
using EachRow = std::function<bool(const Row& row)>;

// Reads every row of the table whose definition starts on `definition_page`, in stored order
// (page by page as the table's page map lists them, and on each page in the order of its row
// table), each value decoded from its stored bytes as row_values.h describes: nothing is bound,
// so libmdb converts no value to text. `table` is the table as the catalogue holds it; its
// columns must be those of the definition, in the same order.
//
// Returns the number of rows read (those before a stop included), or the failure: a page that
// the page map lists but that is not one of the table's data pages, a row whose values do not fit
// in it or whose sizes do not fit their types, a long value whose pages cannot be read whole, or
// fewer rows than the definition counts. Never a short count.
std::uint64_t readTableRows(MdbHandle* mdb, unsigned long definition_page, const Table& table,
                            const EachRow& each, std::optional<RowReadFailure>& failure);

}  // namespace lumbrel::mdb
