#pragma once

// Owners of libmdb's allocations. Only files of src/source/ include this header: no libmdb type
// leaves the reader.

// mdbtools.h includes glib inside its extern "C" block, which breaks glib's C++ parts; including
// glib first keeps them outside.
#include <glib.h>
#include <mdbtools.h>

#include <cstddef>
#include <cstring>
#include <memory>

namespace lumbrel::mdb {

struct HandleCloser {
  void operator()(MdbHandle* h) const { mdb_close(h); }
};
struct TableFreer {
  void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};

// An open file.
using Handle = std::unique_ptr<MdbHandle, HandleCloser>;
// A table definition with its columns, indexes and properties.
using TableDef = std::unique_ptr<MdbTableDef, TableFreer>;

// Where libmdb writes a bound column's value: text of at most the handle's bind size, ended by
// a NUL. Left uninitialised, so that only the bytes libmdb writes cost memory.
class BindBuffer {
 public:
  explicit BindBuffer(std::size_t bind_size)
      : size_(bind_size + 1), bytes_(std::make_unique_for_overwrite<char[]>(size_)) {
    bytes_[0] = '\0';
    bytes_[size_ - 1] = '\0';
  }
  char* data() { return bytes_.get(); }
  const char* c_str() const { return bytes_.get(); }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> bytes_;
};

// The table's column of that name; nullptr when it has none.
inline MdbColumn* findColumn(const MdbTableDef& table, const char* name) {
  for (unsigned int c = 0; c < table.num_cols; ++c) {
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table.columns, c));
    if (std::strcmp(col->name, name) == 0) {
      return col;
    }
  }
  return nullptr;
}

// Binds the table's column of that name to the buffer; the column, or nullptr when the table has
// no such column or libmdb refuses the binding.
inline MdbColumn* bindColumn(MdbTableDef* table, const char* name, BindBuffer& buffer,
                             int* length) {
  for (unsigned int c = 0; c < table->num_cols; ++c) {
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
    if (std::strcmp(col->name, name) == 0) {
      return mdb_bind_column(table, static_cast<int>(c + 1), buffer.data(), length) != -1 ? col
                                                                                          : nullptr;
    }
  }
  return nullptr;
}

}  // namespace lumbrel::mdb
