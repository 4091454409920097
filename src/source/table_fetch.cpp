#include "source/table_fetch.h"

#include <cstdio>
#include <cstring>

#include "source/little_endian.h"
#include "source/page_reads.h"

namespace lumbrel::mdb {
namespace {

constexpr unsigned char kDataPage = 0x01;
constexpr unsigned char kInlineMap = 0;
constexpr unsigned char kPagedMap = 1;
constexpr std::size_t kInlineMapHeader = 5;
constexpr std::size_t kMapPageHeader = 4;
constexpr unsigned int kBitsPerByte = 8;
// A row's entry in its page's row table: a deleted row's flag, and where the row starts.
constexpr int kRowDeleted = 0x4000;
constexpr int kRowOffset = 0x1FFF;

// Calls add(i) for each set bit i of `bits` from `from` to `to`, in order. A map has a bit for
// every page of its stretch of the file and few are set: a byte without one is passed over whole.
template <typename Add>
void eachSetBit(const unsigned char* bits, std::uint64_t from, std::uint64_t to, const Add& add) {
  for (std::uint64_t i = from; i < to;) {
    const unsigned char byte = bits[i / kBitsPerByte];
    if (byte == 0 && i % kBitsPerByte == 0 && i + kBitsPerByte <= to) {
      i += kBitsPerByte;
      continue;
    }
    if ((byte & (1U << (i % kBitsPerByte))) != 0) {
      add(i);
    }
    ++i;
  }
}

// The pages a map of kind 0 gives, as libmdb walks it: each search starts after the page found
// last, so that a map counting from page 0 never gives page 0.
void inlinePages(const unsigned char* map, std::size_t map_sz, std::vector<unsigned long>& pages) {
  const std::uint64_t first = littleEndian(map + 1, 4);
  const std::uint64_t bits = (map_sz - kInlineMapHeader) * kBitsPerByte;
  eachSetBit(map + kInlineMapHeader, first == 0 ? 1 : 0, bits,
             [&](std::uint64_t i) { pages.push_back(static_cast<unsigned long>(first + i)); });
}

// The pages a map of kind 1 gives, as libmdb walks it: its map pages in turn, whatever their
// kind, an empty entry passed over without starting the next one's bits from their first (so
// that page 0, where libmdb's walk would end, is never given). False when a map page cannot be
// read (libmdb then reads every page of the file in turn).
bool pagedPages(MdbHandle* mdb, const unsigned char* map, std::size_t map_sz,
                std::vector<unsigned long>& pages) {
  const auto page_size = static_cast<std::uint64_t>(mdb->fmt->pg_size);
  const std::uint64_t per_map_page = (page_size - kMapPageHeader) * kBitsPerByte;
  const std::size_t map_pages = (map_sz - 1) / 4;
  std::uint64_t offset = 1;  // libmdb's first search starts after page 0
  for (std::size_t k = 0; k < map_pages; ++k) {
    const std::uint32_t map_page = littleEndian(map + 1 + 4 * k, 4);
    if (map_page == 0) {
      continue;
    }
    // Read as libmdb reads them: a table's map pages lie apart from its data.
    if (mdb_read_alt_pg(mdb, map_page) != static_cast<ssize_t>(page_size)) {
      return false;
    }
    const unsigned char* bits = mdb->alt_pg_buf;
    eachSetBit(bits + kMapPageHeader, offset, per_map_page, [&](std::uint64_t i) {
      pages.push_back(static_cast<unsigned long>(k * per_map_page + i));
    });
    offset = 0;
  }
  return true;
}

}  // namespace

std::optional<std::vector<unsigned long>> mapOrder(MdbTableDef* table) {
  MdbHandle* mdb = table->entry->mdb;
  const auto* map = table->usage_map;
  const std::size_t map_sz = table->map_sz;
  std::vector<unsigned long> pages;
  if (map == nullptr || map_sz == 0) {
    return std::nullopt;
  }
  // A copy: a map of kind 1 may be read from the page its map pages are then read into.
  const std::vector<unsigned char> kept(map, map + map_sz);
  if (kept[0] == kInlineMap && map_sz >= kInlineMapHeader) {
    inlinePages(kept.data(), map_sz, pages);
  } else if (kept[0] != kPagedMap || !pagedPages(mdb, kept.data(), map_sz, pages)) {
    return std::nullopt;
  }
  return pages;
}

TableFetch::TableFetch(MdbTableDef* table, const std::vector<MdbColumn*>& columns)
    : table_(table), mdb_(table->entry->mdb), pages_(mapOrder(table)) {
  for (MdbColumn* column : columns) {
    for (unsigned int i = 0; i < table->num_cols; ++i) {
      if (g_ptr_array_index(table->columns, i) == column) {
        wanted_.push_back({column, i});
      }
    }
  }
  // Only a bound OLE column's binding is written here; any other bound column is converted by
  // libmdb's own fetch.
  for (const Wanted& w : wanted_) {
    if (w.column->bind_ptr != nullptr && w.column->col_type != MDB_OLE) {
      pages_.reset();
    }
  }
  // Rows are chosen only by libmdb's fetch when the table has conditions set on them.
  if (table->sarg_tree != nullptr) {
    pages_.reset();
  }
  if (!pages_) {
    mdb_rewind_table(table);
    return;
  }
  fields_.resize(table->num_cols);
  slot_.assign(table->num_cols, -1);
  for (std::size_t k = 0; k < wanted_.size(); ++k) {
    slot_[wanted_[k].index] = static_cast<int>(k);
  }
  cracked_.resize(wanted_.size());
  for (unsigned int i = 0; i < table->num_cols; ++i) {
    const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(table->columns, i));
    places_.push_back({col->is_fixed != 0, static_cast<unsigned int>(col->col_num) / kBitsPerByte,
                       static_cast<unsigned int>(col->col_num) % kBitsPerByte, col->fixed_offset,
                       col->col_size, col->var_col_num});
  }
}

bool TableFetch::next() {
  return pages_ ? nextOnPages() : mdb_fetch_row(table_) != 0;
}

bool TableFetch::nextOnPages() {
  const auto rco = static_cast<std::size_t>(mdb_->fmt->row_count_offset);
  for (;;) {
    if (page_ == 0 || row_ >= rows_) {
      if (page_ >= pages_->size()) {
        return false;
      }
      ++page_;
      row_ = 0;
      rows_ = 0;
    }
    // The page is read again when something else has used libmdb's buffer since.
    const unsigned long page = (*pages_)[page_ - 1];
    if (mdb_->cur_pg != page && mdb_read_pg(mdb_, page) == 0) {
      // As libmdb's fetch: the rows end here, and it says so.
      std::fprintf(stderr, "error: reading page %d failed.\n", static_cast<int>(page));
      page_ = pages_->size();
      return false;
    }
    if (row_ == 0 && rows_ == 0 && !isTablesPage(page)) {
      row_ = 1;  // passed over: no rows read from it
      continue;
    }
    if (row_ == 0) {
      rows_ = static_cast<unsigned int>(littleEndian(mdb_->pg_buf + rco, 2));
      if (rows_ == 0) {
        continue;
      }
    }
    // As libmdb reads a row: one whose entry is out of the page, empty or deleted is passed over,
    // and so is one libmdb cannot crack.
    const unsigned int row = row_++;
    int start = 0;
    std::size_t size = 0;
    if (mdb_find_row(mdb_, static_cast<int>(row), &start, &size) == -1 || size == 0 ||
        ((start & kRowDeleted) != 0 && table_->noskip_del == 0)) {
      continue;
    }
    if (crack(start & kRowOffset, size)) {
      for (std::size_t k = 0; k < wanted_.size(); ++k) {
        bind(wanted_[k], cracked_[k]);
      }
      return true;
    }
    // A row out of the ordinary: libmdb cracks it, and says what it says of it.
    const int cracked = mdb_crack_row(table_, start & kRowOffset, size, fields_.data());
    if (cracked < 0 || !mdb_test_sargs(table_, fields_.data(), cracked)) {
      continue;
    }
    for (const Wanted& w : wanted_) {
      // libmdb binds each field to the column it names, the last such field last.
      const MdbField* found = nullptr;
      for (const MdbField& f : fields_) {
        if (f.colnum == static_cast<int>(w.index)) {
          found = &f;
        }
      }
      if (found != nullptr) {
        bind(w, {found->start, found->siz, found->is_null != 0});
      }
    }
    return true;
  }
}

// Whether the page in pg_buf is a data page of the table; where it is not, libmdb's fetch passes
// over it, saying so, and so does this.
bool TableFetch::isTablesPage(unsigned long page) const {
  const unsigned char* pg = mdb_->pg_buf;
  const auto owner = static_cast<long>(static_cast<std::int32_t>(littleEndian(pg + 4, 4)));
  if (pg[0] == kDataPage && static_cast<unsigned long>(owner) == table_->entry->table_pg) {
    return true;
  }
  std::fprintf(stderr,
               "warning: page %d from map doesn't match: Type=%d, buf[4..7]=%ld Expected "
               "table_pg=%ld\n",
               static_cast<int>(page), static_cast<int>(pg[0]), owner,
               static_cast<long>(table_->entry->table_pg));
  return false;
}

// mdb_crack_row's reading of the row at row_start of pg_buf, for the columns asked for into
// cracked_, worked out from each column's place instead of afresh for each row. Its checks are
// libmdb's: where a row fails one (libmdb then warns and passes over it), or is laid out as only
// Jet 3's rows of more than 256 bytes are, or would be read outside its page, false, and libmdb
// cracks the row itself.
bool TableFetch::crack(int row_start, std::size_t row_size) {
  const unsigned char* pg = mdb_->pg_buf;
  const auto page_size = static_cast<std::size_t>(mdb_->fmt->pg_size);
  const bool jet3 = mdb_->f->jet_version == MDB_VER_JET3;
  const unsigned int count_size = jet3 ? 1 : 2;
  const auto start = static_cast<unsigned int>(row_start);
  const auto row_end = static_cast<unsigned int>(start + row_size - 1);
  if (start + count_size > page_size || row_end >= page_size) {
    return false;
  }
  const unsigned int row_cols = jet3 ? pg[start] : littleEndian(pg + start, 2);
  const unsigned int bitmask_sz = (row_cols + 7) / kBitsPerByte;
  if (bitmask_sz + (jet3 ? 0 : 1) >= row_end) {
    return false;
  }
  const unsigned int null_base = row_end - bitmask_sz + 1;
  unsigned int row_var_cols = 0;
  unsigned int offsets_at = 0;  // Jet 4: where the first offset is; Jet 3: col_ptr
  if (table_->num_var_cols > 0) {
    if (jet3) {
      row_var_cols = pg[row_end - bitmask_sz];
      const unsigned int row_len = row_end - start + 1;
      offsets_at = row_end - bitmask_sz - 1;
      if ((row_len - 1) / 256 != 0 || bitmask_sz + 1 > row_end || row_var_cols > offsets_at) {
        return false;
      }
    } else {
      row_var_cols = littleEndian(pg + row_end - bitmask_sz - 1, 2);
      if (bitmask_sz + 3 + row_var_cols * 2 + 2 > row_end) {
        return false;
      }
      offsets_at = row_end - bitmask_sz - 3;
    }
  }
  const auto offset = [&](unsigned int i) -> unsigned int {
    return jet3 ? pg[offsets_at - i]
                : littleEndian(pg + static_cast<std::size_t>(offsets_at - 2 * i), 2);
  };
  const unsigned int row_fixed_cols = row_cols - row_var_cols;
  unsigned int fixed_found = 0;
  for (std::size_t i = 0; i < places_.size(); ++i) {
    const Place& place = places_[i];
    if (null_base + place.null_byte >= page_size) {
      return false;
    }
    Field field;
    field.is_null = (pg[null_base + place.null_byte] & (1U << place.null_bit)) == 0;
    if (place.fixed && fixed_found < row_fixed_cols) {
      field.start =
          static_cast<int>(start + static_cast<unsigned int>(place.fixed_offset) + count_size);
      field.siz = place.size;
      ++fixed_found;
    } else if (!place.fixed && place.var_col_num < row_var_cols) {
      const unsigned int col_start = offset(place.var_col_num);
      field.start = static_cast<int>(start + col_start);
      field.siz = static_cast<int>(offset(place.var_col_num + 1) - col_start);
    } else {
      field.is_null = true;
    }
    // As libmdb compares: the end as an int, then unsigned (a negative one is past any row).
    const int end = field.start + field.siz;
    if (static_cast<std::size_t>(end) > start + row_size) {
      return false;
    }
    if (slot_[i] >= 0) {
      cracked_[static_cast<std::size_t>(slot_[i])] = field;
    }
  }
  return true;
}

void TableFetch::bind(const Wanted& wanted, const Field& field) const {
  MdbColumn* col = wanted.column;
  if (col->col_type == MDB_BOOL) {
    col->cur_value_len = field.is_null ? 1 : 0;
    return;
  }
  const bool value = !field.is_null && field.siz != 0;
  col->cur_value_start = value ? field.start : 0;
  col->cur_value_len = value ? field.siz : 0;
  if (col->bind_ptr == nullptr) {
    return;
  }
  // A bound OLE column: its header, or nothing for a null.
  auto* bound = static_cast<char*>(col->bind_ptr);
  if (field.is_null) {
    bound[0] = '\0';
    if (col->len_ptr != nullptr) {
      *col->len_ptr = 0;
    }
    return;
  }
  std::memcpy(bound, mdb_->pg_buf + field.start, MDB_MEMO_OVERHEAD);
  if (col->len_ptr != nullptr) {
    *col->len_ptr = MDB_MEMO_OVERHEAD;
  }
}

}  // namespace lumbrel::mdb
