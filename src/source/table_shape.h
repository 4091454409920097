#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "source/mdb_raii.h"

namespace lumbrel::mdb {

// A column as its table's definition describes it.
struct ShapeColumn {
  std::string name;
  int type = 0;                 // Jet's type code: MDB_TEXT, MDB_NUMERIC, ...
  int size = 0;                 // as stored: in bytes for Jet 4 text; 0 for a Yes/No column
  int number = 0;               // orders the table's columns; deleted columns leave gaps
  int row_number = 0;           // where its value stands in a row (libmdb's row_col_num)
  bool auto_increment = false;  // a Long Integer numbered by Jet
  bool fixed = false;           // every value takes `size` bytes (a variable one takes its own)
  int precision = 0;            // of a Decimal; 0 for other types
  int scale = 0;                // of a Decimal; 0 for other types
  int fixed_offset = 0;         // where a fixed column's value starts, after the row's column count
};

// A key column of an index: where it stands in TableShape::columns, and its direction.
struct ShapeKey {
  std::size_t column = 0;
  bool descending = false;
};

// An index as the definition lists it.
struct ShapeIndex {
  std::string name;
  int type = 0;   // 1 the primary key, 2 an index behind a relationship, 0 any other
  int flags = 0;  // MDB_IDX_UNIQUE and the other index flags
  // In key order. An index of type 2 shares another index's entries and has none of its own.
  std::vector<ShapeKey> keys;
};

// What a table's definition says of its shape.
struct TableShape {
  std::uint32_t rows = 0;       // as last recorded; may be stale after an unclean close
  std::uint32_t usage_map = 0;  // where the map of the table's data pages lies: page << 8 | row
  unsigned int variable_columns = 0;
  unsigned int column_count = 0;
  unsigned int index_count = 0;       // indexes as listed
  unsigned int real_index_count = 0;  // index entries that hold keys, as the header counts them
  std::vector<ShapeColumn> columns;   // by column number
  std::vector<ShapeIndex> indexes;    // in stored order
};

// Reads the table definition that starts on first_page: the columns and indexes as libmdb reads
// them, names included, but with every offset, count and length checked against the definition
// and each of its pages read once. nullopt when the definition is damaged: a page that is no
// definition page or lies outside a file of file_bytes, continuation pages that loop, counts
// that claim more than the file could hold, or an entry or name that runs past the definition.
std::optional<TableShape> readTableShape(MdbHandle* mdb, unsigned long first_page,
                                         std::uint64_t file_bytes);

}  // namespace lumbrel::mdb
