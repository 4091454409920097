#include "source/early_dates.h"

#include <bit>
#include <cmath>

#include "source/little_endian.h"
#include "source/table_definition.h"

namespace lumbrel::mdb {
namespace {

// 1 January 1753 as Jet counts days.
constexpr double kFirstServerDay = -53688;
constexpr std::int64_t kDateBytes = 8;

}  // namespace

bool isBefore1753(double jet_date) {
  // Before 1899 the whole part counts the days back and the fraction the time forward: -1.25 is
  // 29 December 1899, 6 a.m.
  return std::trunc(jet_date) < kFirstServerDay;
}

std::vector<std::int64_t> countEarlyDates(MdbHandle* mdb, const StoredObject& object,
                                          const std::vector<int>& row_numbers) {
  std::vector<std::int64_t> counts(row_numbers.size(), 0);
  if (row_numbers.empty()) {
    return counts;
  }
  MdbCatalogEntry entry = catalogueEntry(mdb, object);
  const TableDef table(mdb_read_table(&entry));
  if (!table || !hasUsablePageMap(*table) || !mdb_read_columns(table.get())) {
    return counts;
  }
  std::vector<const MdbColumn*> columns(row_numbers.size(), nullptr);
  for (unsigned int i = 0; i < table->num_cols; ++i) {
    const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(table->columns, i));
    for (std::size_t j = 0; j < row_numbers.size(); ++j) {
      if (col->col_type == MDB_DATETIME && col->row_col_num == row_numbers[j]) {
        columns[j] = col;
      }
    }
  }
  const auto page_size = static_cast<std::int64_t>(mdb->fmt->pg_size);
  mdb_rewind_table(table.get());
  while (mdb_fetch_row(table.get())) {
    for (std::size_t j = 0; j < columns.size(); ++j) {
      const MdbColumn* col = columns[j];
      if (col == nullptr || col->cur_value_len != kDateBytes || col->cur_value_start < 0 ||
          col->cur_value_start + kDateBytes > page_size) {
        continue;  // null, or not a date's eight bytes
      }
      const auto* bytes = reinterpret_cast<const unsigned char*>(mdb->pg_buf) +
                          static_cast<std::size_t>(col->cur_value_start);
      const std::uint64_t low = littleEndian(bytes, 4);
      const std::uint64_t high = littleEndian(bytes + 4, 4);
      const double value = std::bit_cast<double>(high << 32 | low);
      counts[j] += isBefore1753(value) ? 1 : 0;
    }
  }
  return counts;
}

}  // namespace lumbrel::mdb
