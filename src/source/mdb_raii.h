#pragma once

// Owners of libmdb's allocations. Only files of src/source/ include this header: no libmdb type
// leaves the reader.

// mdbtools.h includes glib inside its extern "C" block, which breaks glib's C++ parts; including
// glib first keeps them outside.
#include <glib.h>
#include <mdbtools.h>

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

}  // namespace lumbrel::mdb
