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

constexpr unsigned char kDataPage = 0x01;
}  // namespace

bool isBefore1753(double jet_date) {
  // Before 1899 the whole part counts the days back and the fraction the time forward: -1.25 is
  // 29 December 1899, 6 a.m.
  return std::trunc(jet_date) < kFirstServerDay;
}

std::optional<std::vector<std::int64_t>> countEarlyDates(MdbHandle* mdb, const StoredObject& object,
                                                         const std::vector<int>& row_numbers) {
  std::vector<std::int64_t> counts(row_numbers.size(), 0);
  if (row_numbers.empty()) {
    return counts;
  }
  MdbCatalogEntry entry = catalogueEntry(mdb, object);
  const TableDef table(mdb_read_table(&entry));
  if (!table || table->num_rows == 0 || !hasUsablePageMap(*table) ||
      !mdb_read_columns(table.get())) {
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
  const unsigned long owner = definitionPage(object);
  std::uint64_t rows_read = 0;
  for (const unsigned long page : dataPages(mdb, *table)) {
    // A page the map lists that is not one of the table's data pages is a damaged one: its rows
    // are not counted, and the count is no count.
    if (mdb_read_pg(mdb, page) != page_size || mdb->pg_buf[0] != kDataPage ||
        littleEndian(mdb->pg_buf + 4, 4) != owner) {
      return std::nullopt;
    }
    const int rows = mdb_get_int16(mdb->pg_buf, mdb->fmt->row_count_offset);
    for (int row = 0; row < rows; ++row) {
      if (mdb_read_row(table.get(), static_cast<unsigned int>(row)) == 0) {
        continue;  // deleted
      }
      ++rows_read;
      for (std::size_t j = 0; j < columns.size(); ++j) {
        const MdbColumn* col = columns[j];
        if (col == nullptr || col->cur_value_len != kDateBytes || col->cur_value_start < 0 ||
            col->cur_value_start + kDateBytes > page_size) {
          continue;  // null, or not a date's eight bytes
        }
        const unsigned char* bytes = mdb->pg_buf + static_cast<std::size_t>(col->cur_value_start);
        const std::uint64_t low = littleEndian(bytes, 4);
        const std::uint64_t high = littleEndian(bytes + 4, 4);
        counts[j] += isBefore1753(std::bit_cast<double>(high << 32 | low)) ? 1 : 0;
      }
    }
  }
  // Fewer rows than the definition counts: some were on pages that could not be read.
  if (rows_read < table->num_rows) {
    return std::nullopt;
  }
  return counts;
}

}  // namespace lumbrel::mdb
