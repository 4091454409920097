#pragma once

#include <optional>
#include <string>

#include "source/mdb_raii.h"

namespace lumbrel::mdb {

// The value of a column in the row that libmdb fetched last, read from the page the row stands
// on rather than through a bound buffer: binding prints every number through printf and copies
// every text through iconv and printf, which made reading the object list and the relationships
// of a large file cost as much as reading its tables. The value is what binding would give.
class RowCell {
 public:
  // Whether values of the column can be read so: Text, Memo, Byte, Integer and Long Integer
  // columns (a memo's text is fetched by libmdb once its header is known to lie in the page).
  static bool readable(const MdbColumn& col);

  RowCell(MdbHandle* mdb, const MdbColumn* col);

  // The value in `value` (nullopt when null or empty); false when its bytes do not lie within
  // the page or do not fit its type, as in a damaged file.
  bool read(std::optional<std::string>& value) const;
  // The value as a whole number, as strtol reads the text read() gives (0 when null); false as
  // for read(). Whole-number columns are read without making their text.
  bool readWhole(long& value) const;

 private:
  MdbHandle* mdb_;
  const MdbColumn* col_;
};

}  // namespace lumbrel::mdb
