#include "source/early_dates.h"

#include <bit>
#include <limits>
#include <string>
#include <string_view>

#include "source/little_endian.h"
#include "source/page_reads.h"
#include "source/table_definition.h"

namespace lumbrel::mdb {
namespace {

// 1 January 1753 as Jet counts days.
constexpr double kFirstServerDay = -53688;
constexpr std::size_t kDateBytes = 8;

constexpr unsigned char kDataPage = 0x01;
constexpr std::uint32_t kRowOffset = 0x1FFF;
// A deleted row, or the place a row was moved away from (it is read where it now stands).
constexpr std::uint32_t kRowGone = 0x4000;
constexpr unsigned int kBitsPerByte = 8;

// A Date/Time column: which of the table's fixed columns it is, its bit in a row's null mask,
// and where its value stands after the row's column count.
struct DateColumn {
  std::size_t fixed_index = 0;
  std::size_t number = 0;
  std::size_t offset = 0;
};

// Counts the early dates of one row, `size` bytes at `start` of `page`, as libmdb
// cracks a row: a column the row predates (fewer fixed columns in the row than in the table) is
// null. False for a row whose counts do not fit in it.
bool countRow(const unsigned char* page, std::size_t start, std::size_t size, bool jet3,
              bool variable_columns, const std::vector<DateColumn>& dates,
              std::vector<std::int64_t>& counts) {
  const std::size_t count_bytes = jet3 ? 1 : 2;
  if (size < count_bytes + 1) {
    return false;
  }
  const unsigned char* row = page + start;
  const std::size_t row_cols = jet3 ? row[0] : littleEndian(row, 2);
  const std::size_t mask_bytes = (row_cols + kBitsPerByte - 1) / kBitsPerByte;
  const std::size_t last = size - 1;
  if (mask_bytes + count_bytes > last) {
    return false;
  }
  const unsigned char* null_mask = row + last - mask_bytes + 1;
  std::size_t row_var_cols = 0;
  if (variable_columns) {
    row_var_cols = jet3 ? row[last - mask_bytes] : littleEndian(row + last - mask_bytes - 1, 2);
  }
  if (row_var_cols > row_cols) {
    return false;
  }
  const std::size_t row_fixed_cols = row_cols - row_var_cols;
  for (std::size_t j = 0; j < dates.size(); ++j) {
    const DateColumn& col = dates[j];
    if (col.fixed_index >= row_fixed_cols || col.number / kBitsPerByte >= mask_bytes ||
        (null_mask[col.number / kBitsPerByte] & (1U << (col.number % kBitsPerByte))) == 0) {
      continue;  // null
    }
    const std::size_t at = count_bytes + col.offset;
    if (at + kDateBytes > size) {
      return false;
    }
    const std::uint64_t low = littleEndian(row + at, 4);
    const std::uint64_t high = littleEndian(row + at + 4, 4);
    counts[j] += isBefore1753(std::bit_cast<double>(high << 32 | low)) ? 1 : 0;
  }
  return true;
}

}  // namespace

bool isBefore1753(double jet_date) {
  // Before 1899 the whole part counts the days back and the fraction the time forward: -1.25 is
  // 29 December 1899, 6 a.m. A whole part before the first day is one at or below the day
  // before it, which is compared without taking the whole part.
  return jet_date <= kFirstServerDay - 1;
}

std::optional<std::vector<std::int64_t>> countEarlyDates(MdbHandle* mdb,
                                                         unsigned long definition_page,
                                                         const TableShape& shape) {
  std::vector<DateColumn> dates;
  std::size_t fixed_index = 0;
  for (const ShapeColumn& col : shape.columns) {
    if (col.type == MDB_DATETIME && col.fixed) {
      dates.push_back({fixed_index, static_cast<std::size_t>(col.number),
                       static_cast<std::size_t>(col.fixed_offset)});
    }
    fixed_index += col.fixed ? 1 : 0;
  }
  std::vector<std::int64_t> counts(dates.size(), 0);
  if (dates.empty() || shape.rows == 0) {
    return counts;
  }
  const std::optional<std::string_view> row = pageRow(mdb, shape.usage_map);
  if (!row || !isUsablePageMap(*row)) {
    return std::nullopt;  // rows whose pages cannot be found
  }
  // Kept: the map's row lies where the map pages read next may be read.
  const std::string map(*row);
  const bool jet3 = mdb->f->jet_version == MDB_VER_JET3;
  const auto page_size = static_cast<std::size_t>(mdb->fmt->pg_size);
  const auto rco = static_cast<std::size_t>(mdb->fmt->row_count_offset);
  std::uint64_t rows_read = 0;
  // Counts the rows of each page; false at a page the map lists that is not one of the table's
  // data pages (a damaged one: its rows are not counted, and the count is no count).
  const auto countPages = [&](const std::vector<unsigned long>& pages) {
    for (const unsigned long page : pages) {
      const unsigned char* bytes = readPage(mdb, page, PageBuffer::Main);
      if (bytes == nullptr || bytes[0] != kDataPage ||
          littleEndian(bytes + 4, 4) != definition_page) {
        return false;
      }
      const std::size_t rows =
          std::min<std::size_t>(littleEndian(bytes + rco, 2), (page_size - rco - 2) / 2);
      for (std::size_t r = 0; r < rows; ++r) {
        const std::uint32_t entry = littleEndian(bytes + rco + 2 + 2 * r, 2);
        const std::size_t start = entry & kRowOffset;
        const std::size_t end =
            r == 0 ? page_size : littleEndian(bytes + rco + 2 * r, 2) & kRowOffset;
        if ((entry & kRowGone) != 0 || start >= end || end > page_size) {
          continue;  // deleted, moved, or no row: a row lost so is missed by the count of rows
        }
        if (countRow(bytes, start, end - start, jet3, shape.variable_columns > 0, dates, counts)) {
          ++rows_read;
        }
      }
    }
    return true;
  };
  // A map has a bit for every page of a stretch of 32 K pages, most of them past the end of a
  // file of less than 128 MB: the pages within the file are read first, and those the map lists
  // past its end (which cannot be read, and say the file was cut short) only when rows are
  // missing.
  const std::uint64_t file_pages = fileBytes(mdb) / page_size;
  if (!countPages(dataPages(mdb, map, 0, file_pages))) {
    return std::nullopt;
  }
  if (rows_read < shape.rows &&
      !countPages(dataPages(mdb, map, file_pages, std::numeric_limits<std::uint64_t>::max()))) {
    return std::nullopt;
  }
  // Fewer rows than the definition counts: some were on pages that could not be read.
  if (rows_read < shape.rows) {
    return std::nullopt;
  }
  return counts;
}

}  // namespace lumbrel::mdb
