#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "source/row_values.h"

namespace lumbrel {

// Packed rows did not unpack as they should: a fault of this tool, not of the file being read.
class PackedRowsError : public LumbrelError {
 public:
  explicit PackedRowsError(const std::string& what)
      : LumbrelError("读取进程交回的数据行无法解读(" + what +
                     "):这是本工具的错误,不是文件的问题,请报告此问题。") {}
};

// The compact form in which a reading process hands rows to its parent: per value a byte of its
// kind, then a whole number in as few bytes as it needs, a real's eight bytes, or a text's length
// and bytes. Every byte of a text or binary value survives, and every bit of a real.
void packRow(const Row& row, std::string& out);

// Unpacks `count` rows of `columns` values each, packed one after another by packRow, into `rows`
// (resized to `count`; the rows' storage is reused from call to call). Throws PackedRowsError on
// bytes that are not exactly that.
void unpackRows(std::string_view bytes, std::size_t count, std::size_t columns,
                std::vector<Row>& rows);

}  // namespace lumbrel
