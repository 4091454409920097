#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "source/mdb_raii.h"

namespace lumbrel::mdb {

// The rows of a table that libmdb has opened (mdb_read_table, mdb_read_columns), one after
// another as mdb_fetch_row gives them, for the columns asked for. After each row, each of those
// columns says where its value lies in the handle's pg_buf (cur_value_start, cur_value_len; 0 and
// 0 for a null), and a bound OLE column's buffer holds the value's header, as after libmdb's
// fetch. libmdb's fetch also cracks every column of each row, converts every other column's
// value, and looks for each data page by walking the page map from its start: the object list of
// a file of a thousand tables spent more in that than in the rows themselves. Pages and rows are
// passed over, and said so on stderr, as libmdb's fetch does; a row out of the ordinary is
// cracked by libmdb itself, and where libmdb would not walk the table's map (mapOrder), every row
// is fetched by libmdb.
class TableFetch {
 public:
  TableFetch(MdbTableDef* table, const std::vector<MdbColumn*>& columns);

  // Moves to the next row; false after the last.
  bool next();

 private:
  struct Wanted {
    MdbColumn* column;
    std::size_t index;  // in the table's columns
  };
  // Where a column's value lies in a row, as libmdb's mdb_crack_row works it out.
  struct Place {
    bool fixed;
    unsigned int null_byte;
    unsigned int null_bit;
    int fixed_offset;
    int size;
    unsigned int var_col_num;
  };
  // A field as mdb_crack_row gives it.
  struct Field {
    int start = 0;
    int siz = 0;
    bool is_null = true;
  };

  bool nextOnPages();
  bool isTablesPage(unsigned long page) const;
  bool crack(int row_start, std::size_t row_size);
  void bind(const Wanted& wanted, const Field& field) const;

  MdbTableDef* table_;
  MdbHandle* mdb_;
  std::vector<Wanted> wanted_;
  std::optional<std::vector<unsigned long>> pages_;  // nullopt: libmdb fetches
  std::vector<MdbField> fields_;                     // for libmdb's crack
  std::vector<Place> places_;                        // every column's, in the table's order
  std::vector<int> slot_;                            // per column: its place in wanted_, or -1
  std::vector<Field> cracked_;                       // per wanted column: the row's field
  std::size_t page_ = 0;  // the next page to load, counted from 1 once one is loaded
  unsigned int rows_ = 0;
  unsigned int row_ = 0;
};

// The pages the table's map lists, in the order libmdb's fetch looks for its data pages there;
// nullopt where libmdb's fetch would not walk the map (a map of another kind than 0 or 1, a map
// page that cannot be read: it then reads every page of the file in turn).
std::optional<std::vector<unsigned long>> mapOrder(MdbTableDef* table);

}  // namespace lumbrel::mdb
