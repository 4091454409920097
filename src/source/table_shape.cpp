#include "source/table_shape.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "source/little_endian.h"
#include "source/page_reads.h"
#include "source/property_text.h"

namespace lumbrel::mdb {
namespace {

// The first byte of every page of a table definition.
constexpr unsigned char kDefinitionPage = 0x02;
// Where a definition page names the next one (0: none).
constexpr std::size_t kNextPageOffset = 4;
// Where a continuation page's part of the definition starts, after its page header.
constexpr std::size_t kContinuationStart = 8;
// The least an index takes in a definition (Jet 3's listing; Jet 4's takes 28 bytes).
constexpr std::uint64_t kLeastIndexBytes = 20;
// Column flags: a value of fixed length, and a Long Integer that Jet numbers itself.
constexpr unsigned char kFixedFlag = 0x01;
constexpr unsigned char kAutoLongFlag = 0x04;
// An index entry has room for this many key columns; an unused one has column number kNoColumn.
constexpr std::size_t kKeySlots = MDB_MAX_IDX_COLS;
constexpr std::uint32_t kNoColumn = 0xFFFF;
// The listed index type that shares another index's entry and has none of its own.
constexpr int kSharedIndex = 2;
// In an index entry, after its key columns: its usage map and its first index page.
constexpr std::size_t kMapAndFirstPage = 8;

// Where Jet 3 and Jet 4 differ in the index part of a definition; libmdb's format constants
// cover the header and the columns.
struct IndexLayout {
  std::size_t name_length_bytes;  // before each column's and each index's name
  std::size_t entry_bytes;        // an index entry, which holds the keys
  std::size_t entry_lead;         // bytes of an entry before its key columns
  std::size_t before_flags;       // bytes between an entry's first page and its flags
  std::size_t after_flags;        // bytes of an entry after its flags
  std::size_t listed_bytes;       // a listed index
  std::size_t entry_number;       // in a listed index: the number of the entry holding its keys
  std::size_t type_offset;        // of a listed index's type
};
// Jet 4's listed index holds its own (logical) number at +4 and its entry's at +8; Jet 3's
// holds the entry's at +4.
constexpr IndexLayout kJet3{1, 39, 0, 0, 0, 20, 4, 19};
constexpr IndexLayout kJet4{2, 52, 4, 4, 5, 28, 8, 23};

// A definition as one run of bytes, the way libmdb walks it: the first page whole, then each
// continuation page from kContinuationStart on. A page is read when a byte on it is first asked
// for; a definition that fits on its first page is read in place, where readPage leaves it.
class DefinitionBytes {
 public:
  DefinitionBytes(MdbHandle* mdb, std::uint64_t file_bytes)
      : mdb_(mdb),
        page_size_(static_cast<std::size_t>(mdb->fmt->pg_size)),
        file_pages_(file_bytes / page_size_) {}

  // Reads the first page; false when it is not a definition page of the file.
  bool start(unsigned long page) {
    first_page_ = page;
    if (!readPage(page)) {
      return false;
    }
    data_ = page_;
    size_ = page_size_;
    return true;
  }

  // The length bytes at offset, valid until the next call; nullptr when the definition ends
  // before them.
  const unsigned char* at(std::uint64_t offset, std::size_t length) {
    while (offset + length > size_) {
      if (!appendNextPage()) {
        return nullptr;
      }
    }
    return data_ + offset;
  }

 private:
  bool readPage(unsigned long page) {
    page_ =
        page == 0 || page >= file_pages_ ? nullptr : mdb::readPage(mdb_, page, PageBuffer::Main);
    if (page_ == nullptr || page_[0] != kDefinitionPage) {
      return false;
    }
    next_page_ = littleEndian(page_ + kNextPageOffset, 4);
    return true;
  }

  bool appendNextPage() {
    // A page seen before would make the walk go round for ever.
    if (next_page_ == first_page_ || !continuations_.insert(next_page_).second) {
      return false;
    }
    if (owned_.empty()) {
      // The first page is where the page reads leave it, which the next read may overwrite.
      owned_.assign(data_, data_ + size_);
      data_ = owned_.data();
    }
    if (!readPage(next_page_)) {
      return false;
    }
    owned_.insert(owned_.end(), page_ + kContinuationStart, page_ + page_size_);
    data_ = owned_.data();
    size_ = owned_.size();
    return true;
  }

  MdbHandle* mdb_;
  std::size_t page_size_;
  std::uint64_t file_pages_;
  unsigned long first_page_ = 0;
  unsigned long next_page_ = 0;
  std::unordered_set<unsigned long> continuations_;
  std::vector<unsigned char> owned_;
  const unsigned char* data_ = nullptr;
  const unsigned char* page_ = nullptr;  // the page last read
  std::size_t size_ = 0;
};

// A name: its length in bytes, then its stored text, into `name`; pos moved past it. False when
// it runs past the definition.
bool takeName(const NameText& text, DefinitionBytes& bytes, std::uint64_t& pos,
              std::size_t length_bytes, std::string& name) {
  const unsigned char* p = bytes.at(pos, length_bytes);
  if (p == nullptr) {
    return false;
  }
  const std::uint32_t length = littleEndian(p, length_bytes);
  pos += length_bytes;
  p = bytes.at(pos, length);
  if (p == nullptr) {
    return false;
  }
  pos += length;
  name = text(std::string_view(reinterpret_cast<const char*>(p), length));
  return true;
}

// The columns, from their entries at pos and the names after them, by column number; pos moved
// past the names, to the index part.
bool readColumns(MdbHandle* mdb, const NameText& text, DefinitionBytes& bytes,
                 const IndexLayout& layout, std::uint64_t& pos, TableShape& shape) {
  const MdbFormatConstants& fmt = *mdb->fmt;
  shape.columns.reserve(shape.column_count);
  for (unsigned int i = 0; i < shape.column_count; ++i) {
    const unsigned char* entry = bytes.at(pos, fmt.tab_col_entry_size);
    if (entry == nullptr) {
      return false;
    }
    pos += fmt.tab_col_entry_size;
    ShapeColumn col;
    col.type = entry[0];
    // Stored in two bytes: a table whose columns were deleted and added numbers them past 255.
    col.number = static_cast<int>(littleEndian(entry + fmt.col_num_offset, 2));
    col.row_number = static_cast<int>(littleEndian(entry + fmt.tab_row_col_num_offset, 2));
    col.auto_increment = (entry[fmt.col_flags_offset] & kAutoLongFlag) != 0;
    col.fixed = (entry[fmt.col_flags_offset] & kFixedFlag) != 0;
    col.fixed_offset = static_cast<int>(littleEndian(entry + fmt.tab_col_offset_fixed, 2));
    col.size =
        col.type == MDB_BOOL ? 0 : static_cast<int>(littleEndian(entry + fmt.col_size_offset, 2));
    if (col.type == MDB_NUMERIC) {
      // Precision first, then scale: libmdb's names for these two offsets are the wrong way round.
      col.precision = entry[fmt.col_scale_offset];
      col.scale = entry[fmt.col_prec_offset];
    }
    shape.columns.push_back(std::move(col));
  }
  for (ShapeColumn& col : shape.columns) {
    if (!takeName(text, bytes, pos, layout.name_length_bytes, col.name)) {
      return false;
    }
  }
  const auto byNumber = [](const ShapeColumn& a, const ShapeColumn& b) {
    return a.number < b.number;
  };
  // Columns are mostly stored in order already; sorting them would set memory aside each time.
  if (!std::is_sorted(shape.columns.begin(), shape.columns.end(), byNumber)) {
    std::stable_sort(shape.columns.begin(), shape.columns.end(), byNumber);
  }
  return true;
}

// The indexes: the index entries (with the keys) start at index_start, the listed indexes and
// their names follow them. Entries are matched to listed indexes as libmdb matches them.
bool readIndexes(const NameText& text, DefinitionBytes& bytes, const IndexLayout& layout,
                 std::uint64_t index_start, TableShape& shape) {
  std::uint64_t pos = index_start + std::uint64_t{shape.real_index_count} * layout.entry_bytes;
  std::vector<std::uint32_t> entry_numbers;
  // Jet allows 32 indexes to a table; a damaged count is bounded by the bytes actually there.
  constexpr unsigned int kUsualIndexes = 32;
  entry_numbers.reserve(std::min(shape.index_count, kUsualIndexes));
  shape.indexes.reserve(std::min(shape.index_count, kUsualIndexes));
  for (unsigned int i = 0; i < shape.index_count; ++i) {
    const unsigned char* listed = bytes.at(pos, layout.listed_bytes);
    if (listed == nullptr) {
      return false;
    }
    pos += layout.listed_bytes;
    ShapeIndex index;
    index.type = listed[layout.type_offset];
    entry_numbers.push_back(littleEndian(listed + layout.entry_number, 4));
    shape.indexes.push_back(std::move(index));
  }
  for (ShapeIndex& index : shape.indexes) {
    if (!takeName(text, bytes, pos, layout.name_length_bytes, index.name)) {
      return false;
    }
  }

  // Each entry stands in its place; every listed index that names it (a primary key and a
  // unique index on the same columns share one) takes its keys and flags. An entry's key slots (a
  // column number and a direction each), its usage map and first page and its flags are checked
  // to be there at once.
  constexpr std::size_t kSlotBytes = 3;
  const std::size_t flags_at = kKeySlots * kSlotBytes + kMapAndFirstPage + layout.before_flags;
  for (unsigned int n = 0; n < shape.real_index_count; ++n) {
    const std::uint64_t pos_n =
        index_start + std::uint64_t{n} * layout.entry_bytes + layout.entry_lead;
    const unsigned char* entry = bytes.at(pos_n, flags_at + 1);
    if (entry == nullptr) {
      return false;
    }
    std::vector<ShapeKey> keys;
    for (std::size_t slot = 0; slot < kKeySlots; ++slot) {
      const std::uint32_t number = littleEndian(entry + kSlotBytes * slot, 2);
      const unsigned char ascending = entry[kSlotBytes * slot + 2];
      if (number == kNoColumn) {
        continue;
      }
      const auto column =
          std::find_if(shape.columns.begin(), shape.columns.end(),
                       [&](const ShapeColumn& c) { return c.number == static_cast<int>(number); });
      if (column != shape.columns.end()) {
        keys.push_back({static_cast<std::size_t>(column - shape.columns.begin()), ascending == 0});
      }
    }
    const unsigned char flags = entry[flags_at];
    for (std::size_t i = 0; i < shape.indexes.size(); ++i) {
      ShapeIndex& index = shape.indexes[i];
      if (index.type != kSharedIndex && entry_numbers[i] == n) {
        index.keys = keys;
        index.flags = flags;
      }
    }
  }
  return true;
}

}  // namespace

std::optional<TableShape> readTableShape(MdbHandle* mdb, unsigned long first_page,
                                         std::uint64_t file_bytes) {
  const MdbFormatConstants& fmt = *mdb->fmt;
  const IndexLayout& layout = mdb->f->jet_version == MDB_VER_JET3 ? kJet3 : kJet4;
  DefinitionBytes bytes(mdb, file_bytes);
  if (!bytes.start(first_page)) {
    return std::nullopt;
  }
  // The header lies on the first page, which is whole.
  const unsigned char* header = bytes.at(0, static_cast<std::size_t>(fmt.pg_size));
  TableShape shape;
  shape.rows = littleEndian(header + fmt.tab_num_rows_offset, 4);
  shape.usage_map = littleEndian(header + fmt.tab_usage_map_offset, 4);
  shape.variable_columns = littleEndian(header + fmt.tab_num_cols_offset - 2, 2);
  shape.column_count = littleEndian(header + fmt.tab_num_cols_offset, 2);
  shape.index_count = littleEndian(header + fmt.tab_num_idxs_offset, 4);
  shape.real_index_count = littleEndian(header + fmt.tab_num_ridxs_offset, 4);
  // Counts beyond what the file could hold are damage, found before anything is set aside for
  // them.
  const std::uint64_t claimed = std::uint64_t{shape.column_count} * fmt.tab_col_entry_size +
                                std::uint64_t{shape.real_index_count} * fmt.tab_ridx_entry_size +
                                std::uint64_t{shape.index_count} * kLeastIndexBytes;
  if (claimed > file_bytes) {
    return std::nullopt;
  }
  std::uint64_t pos =
      fmt.tab_cols_start_offset + std::uint64_t{shape.real_index_count} * fmt.tab_ridx_entry_size;
  const NameText text(mdb);
  if (!readColumns(mdb, text, bytes, layout, pos, shape) ||
      !readIndexes(text, bytes, layout, pos, shape)) {
    return std::nullopt;
  }
  return shape;
}

}  // namespace lumbrel::mdb
