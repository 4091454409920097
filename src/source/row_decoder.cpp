#include "source/row_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

#include "source/little_endian.h"
#include "source/property_text.h"
#include "source/table_definition.h"

namespace lumbrel::mdb {
namespace {

constexpr unsigned char kDataPage = 0x01;
// A row's entry in its page's row table: where the row starts, and two flags.
constexpr std::uint32_t kRowOffset = 0x1FFF;
// A deleted row; also the place a row was moved away from when an update made it outgrow its
// page: the moved row stands on another page of the table with the other flag (0x8000) set, and
// is read there, as libmdb reads it.
constexpr std::uint32_t kRowGone = 0x4000;

// A long value (memo, OLE object) in its row: its length in three bytes, a byte of flags, where
// its data lies (page << 8 | row), four unused bytes; then, for a value kept in the row, the data.
constexpr std::size_t kLongValueHeader = 12;
constexpr std::uint32_t kLongValueLength = 0x00FFFFFF;
constexpr std::uint32_t kLongValueInRow = 0x80;
constexpr std::uint32_t kLongValueOnePage = 0x40;
constexpr std::uint32_t kLongValueChain = 0x00;
// Each row of a chained long value starts with where the next one lies.
constexpr std::size_t kChainLink = 4;

constexpr std::size_t kGuidBytes = 16;
// A Jet 4 Decimal: a sign byte, then the magnitude as four 32-bit words, the most significant
// first, each least significant byte first.
constexpr std::size_t kDecimalBytes = 17;
constexpr unsigned char kDecimalNegative = 0x80;

std::int64_t signedWhole(const unsigned char* p, std::size_t width) {
  switch (width) {
    case 1:
      return p[0];
    case 2:
      return static_cast<std::int16_t>(littleEndian(p, 2));
    case 4:
      return static_cast<std::int32_t>(littleEndian(p, 4));
    default: {
      const std::uint64_t low = littleEndian(p, 4);
      const std::uint64_t high = littleEndian(p + 4, 4);
      return static_cast<std::int64_t>(high << 32 | low);
    }
  }
}

double storedDouble(const unsigned char* p) {
  const std::uint64_t low = littleEndian(p, 4);
  const std::uint64_t high = littleEndian(p + 4, 4);
  return std::bit_cast<double>(high << 32 | low);
}

std::string guidText(const unsigned char* p) {
  // The first three groups are stored least significant byte first, the last two as written.
  static constexpr std::array<int, kGuidBytes> kOrder = {3, 2, 1,  0,  5,  4,  7,  6,
                                                         8, 9, 10, 11, 12, 13, 14, 15};
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < kGuidBytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      out.push_back('-');
    }
    const unsigned char b = p[kOrder[i]];
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

std::string decimalText(const unsigned char* p, int scale) {
  unsigned __int128 magnitude = 0;
  for (std::size_t word = 0; word < 4; ++word) {
    magnitude = magnitude << 32 | littleEndian(p + 1 + 4 * word, 4);
  }
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  const auto decimals = static_cast<std::size_t>(scale < 0 ? 0 : scale);
  while (digits.size() <= decimals) {
    digits.push_back('0');
  }
  std::string out;
  if ((p[0] & kDecimalNegative) != 0 && digits.find_first_not_of('0') != std::string::npos) {
    out.push_back('-');
  }
  for (std::size_t i = digits.size(); i-- > 0;) {
    out.push_back(digits[i]);
    if (i == decimals && i != 0) {
      out.push_back('.');
    }
  }
  return out;
}

// The bytes a value of the type takes; 0 for a type of variable size.
std::size_t fixedWidth(int col_type) {
  switch (col_type) {
    case MDB_BYTE:
      return 1;
    case MDB_INT:
      return 2;
    case MDB_LONGINT:
    case MDB_COMPLEX:
    case MDB_FLOAT:
      return 4;
    case MDB_MONEY:
    case MDB_DOUBLE:
    case MDB_DATETIME:
      return 8;
    case MDB_REPID:
      return kGuidBytes;
    case MDB_NUMERIC:
      return kDecimalBytes;
    default:
      return 0;
  }
}

bool knownType(int col_type) {
  switch (col_type) {
    case MDB_BOOL:
    case MDB_TEXT:
    case MDB_MEMO:
    case MDB_BINARY:
    case MDB_OLE:
      return true;
    default:
      return fixedWidth(col_type) != 0;
  }
}

// Turns the cracked fields of a row into values.
class RowDecoder {
 public:
  RowDecoder(MdbHandle* mdb, const MdbTableDef& def, const Table& table)
      : mdb_(mdb), page_size_(static_cast<std::size_t>(mdb->fmt->pg_size)) {
    for (unsigned int i = 0; i < def.num_cols; ++i) {
      const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(def.columns, i));
      types_.push_back(col->col_type);
      scales_.push_back(table.columns[i].scale);
    }
  }

  // False, with the reason in `why`, when a value's bytes do not fit where they stand or their
  // type.
  bool decode(const std::vector<MdbField>& fields, Row& row, std::string& why) {
    row.resize(types_.size());
    for (std::size_t i = 0; i < types_.size(); ++i) {
      if (!decodeValue(types_[i], scales_[i], fields[i], row[i], why)) {
        return false;
      }
    }
    return true;
  }

 private:
  bool decodeValue(int type, int scale, const MdbField& field, Value& v, std::string& why) {
    if (type == MDB_BOOL) {
      // The value is the row's null bit: set is Yes, clear (or a column the row predates) No.
      v.kind = Value::Kind::Boolean;
      v.whole = field.is_null != 0 ? 0 : 1;
      return true;
    }
    if (field.is_null != 0) {
      v.kind = Value::Kind::Null;
      return true;
    }
    if (field.start < 0 || field.siz < 0 ||
        static_cast<std::size_t>(field.start) + static_cast<std::size_t>(field.siz) > page_size_) {
      why = "有一行的值超出了它所在的数据页";
      return false;
    }
    const unsigned char* p = mdb_->pg_buf + field.start;
    const auto size = static_cast<std::size_t>(field.siz);
    const std::size_t width = fixedWidth(type);
    if (width != 0 && size != width) {
      why = "有一行的值的长度与其类型不符";
      return false;
    }
    switch (type) {
      case MDB_BYTE:
      case MDB_INT:
      case MDB_LONGINT:
      case MDB_COMPLEX:
        v.kind = Value::Kind::Integer;
        v.whole = signedWhole(p, width);
        return true;
      case MDB_MONEY:
        v.kind = Value::Kind::Currency;
        v.whole = signedWhole(p, width);
        return true;
      case MDB_FLOAT:
        v.kind = Value::Kind::Single;
        v.real = std::bit_cast<float>(littleEndian(p, 4));
        return true;
      case MDB_DOUBLE:
      case MDB_DATETIME:
        v.kind = type == MDB_DOUBLE ? Value::Kind::Double : Value::Kind::Date;
        v.real = storedDouble(p);
        return true;
      case MDB_REPID:
        v.kind = Value::Kind::Guid;
        v.text = guidText(p);
        return true;
      case MDB_NUMERIC:
        v.kind = Value::Kind::Decimal;
        v.text = decimalText(p, scale);
        return true;
      case MDB_TEXT:
        v.kind = Value::Kind::Text;
        v.text = storedText(mdb_, std::string_view(reinterpret_cast<const char*>(p), size));
        return true;
      case MDB_BINARY:
        v.kind = Value::Kind::Binary;
        v.text.assign(reinterpret_cast<const char*>(p), size);
        return true;
      case MDB_MEMO:
      case MDB_OLE:
        if (!longValue(p, size, v.text, why)) {
          return false;
        }
        if (type == MDB_MEMO) {
          v.kind = Value::Kind::Text;
          v.text = storedText(mdb_, v.text);
        } else {
          v.kind = Value::Kind::Binary;
        }
        return true;
      default:
        why = "有一列的类型(" + std::to_string(type) + ")无法读取";
        return false;
    }
  }

  // The row `pg_row` (page << 8 | row) of a page holding long values, read into alt_pg_buf.
  static bool longValueRow(MdbHandle* mdb, std::uint32_t pg_row, std::string_view& row,
                           std::string& why) {
    const std::optional<std::string_view> found = pageRow(mdb, pg_row);
    if (!found) {
      why = "长值(备注或 OLE 对象)所在的第 " + std::to_string(pg_row >> 8) + " 页无法读取";
      return false;
    }
    row = *found;
    return true;
  }

  // The whole of a memo's or OLE object's stored bytes, from its header in the row (`size`
  // bytes at `p`).
  bool longValue(const unsigned char* p, std::size_t size, std::string& out, std::string& why) {
    out.clear();
    if (size == 0) {
      return true;  // an empty value
    }
    if (size < kLongValueHeader) {
      why = "有一行的长值(备注或 OLE 对象)不完整";
      return false;
    }
    const std::uint32_t header = littleEndian(p, 4);
    const std::size_t length = header & kLongValueLength;
    const std::uint32_t kind = header >> 24;
    std::uint32_t pg_row = littleEndian(p + 4, 4);
    std::string_view row;
    if (kind == kLongValueInRow) {
      if (length > size - kLongValueHeader) {
        why = "有一行的长值(备注或 OLE 对象)超出了它所在的行";
        return false;
      }
      out.assign(reinterpret_cast<const char*>(p) + kLongValueHeader, length);
      return true;
    }
    if (kind == kLongValueOnePage) {
      if (!longValueRow(mdb_, pg_row, row, why)) {
        return false;
      }
      if (row.size() < length) {
        why = "有一行的长值(备注或 OLE 对象)比记录的长度短";
        return false;
      }
      out.assign(row.substr(0, length));
      return true;
    }
    if (kind != kLongValueChain) {
      why = "有一行的长值(备注或 OLE 对象)的存放方式无法识别";
      return false;
    }
    out.reserve(length);
    while (out.size() < length) {
      // Each link brings at least one byte, so a chain that loops ends here too.
      if (!longValueRow(mdb_, pg_row, row, why)) {
        return false;
      }
      if (row.size() <= kChainLink) {
        why = "有一行的长值(备注或 OLE 对象)比记录的长度短";
        return false;
      }
      pg_row = littleEndian(reinterpret_cast<const unsigned char*>(row.data()), 4);
      out.append(row.substr(kChainLink, std::min(row.size() - kChainLink, length - out.size())));
      if (pg_row == 0 && out.size() < length) {
        why = "有一行的长值(备注或 OLE 对象)比记录的长度短";
        return false;
      }
    }
    return true;
  }

  MdbHandle* mdb_;
  std::size_t page_size_;
  std::vector<int> types_;
  std::vector<int> scales_;
};

// Whether libmdb's columns are the catalogue's, in the same order and of the same kind.
bool sameColumns(const MdbTableDef& def, const Table& table, std::string& why) {
  if (def.num_cols != table.columns.size()) {
    why = "表定义的字段数与读取目录时不同";
    return false;
  }
  for (unsigned int i = 0; i < def.num_cols; ++i) {
    const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(def.columns, i));
    if (!knownType(col->col_type)) {
      why = "字段 [" + table.columns[i].name + "] 的类型(" + std::to_string(col->col_type) +
            ")无法读取";
      return false;
    }
    // libmdb reads names as UCS-2 and makes "?" of a character outside the BMP: such names are
    // told apart by their place alone.
    const std::string_view name = col->name;
    if (name.find('?') == std::string_view::npos && name != table.columns[i].name) {
      why = "表定义的字段与读取目录时不同";
      return false;
    }
  }
  return true;
}

}  // namespace

std::uint64_t readTableRows(MdbHandle* mdb, unsigned long definition_page, const Table& table,
                            const EachRow& each, std::optional<RowReadFailure>& failure) {
  failure.reset();
  const auto fail = [&failure](std::string why) {
    failure = RowReadFailure{std::move(why)};
    return std::uint64_t{0};
  };
  MdbCatalogEntry entry;
  std::memset(&entry, 0, sizeof entry);
  entry.mdb = mdb;
  entry.object_type = MDB_TABLE;
  entry.table_pg = definition_page;
  table.name.copy(entry.object_name, MDB_MAX_OBJ_NAME);
  const TableDef def(mdb_read_table(&entry));
  if (!def || !hasUsablePageMap(*def) || !mdb_read_columns(def.get())) {
    return fail("表定义无法读取");
  }
  std::string why;
  if (!sameColumns(*def, table, why)) {
    return fail(why);
  }
  RowDecoder decoder(mdb, *def, table);
  std::vector<MdbField> fields(def->num_cols);
  Row row;
  const auto page_size = static_cast<std::size_t>(mdb->fmt->pg_size);
  const auto rco = static_cast<std::size_t>(mdb->fmt->row_count_offset);
  std::uint64_t read = 0;
  for (const unsigned long page : dataPages(mdb, *def)) {
    if (mdb_read_pg(mdb, page) != static_cast<ssize_t>(page_size) || mdb->pg_buf[0] != kDataPage ||
        littleEndian(mdb->pg_buf + 4, 4) != definition_page) {
      return fail("第 " + std::to_string(page) + " 页不是该表的数据页");
    }
    const std::size_t rows =
        std::min<std::size_t>(littleEndian(mdb->pg_buf + rco, 2), (page_size - rco - 2) / 2);
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint32_t entry_bits = littleEndian(mdb->pg_buf + rco + 2 + 2 * r, 2);
      if ((entry_bits & kRowGone) != 0) {
        continue;
      }
      const std::size_t start = entry_bits & kRowOffset;
      const std::size_t end =
          r == 0 ? page_size : littleEndian(mdb->pg_buf + rco + 2 * r, 2) & kRowOffset;
      if (start > end || end > page_size) {
        return fail("第 " + std::to_string(page) + " 页的行表已损坏");
      }
      if (start == end) {
        continue;  // no row here, as libmdb passes over it
      }
      if (mdb_crack_row(def.get(), static_cast<int>(start), end - start, fields.data()) < 0) {
        return fail("第 " + std::to_string(page) + " 页有一行已损坏");
      }
      if (!decoder.decode(fields, row, why)) {
        return fail("第 " + std::to_string(page) + " 页" + why);
      }
      ++read;
      if (!each(row)) {
        return read;
      }
    }
  }
  // Fewer rows than the definition counts mean rows on pages the map no longer lists. (More are
  // read from files whose count was not kept up to date.)
  if (read < def->num_rows) {
    return fail("只读到 " + std::to_string(read) + " 行,少于表定义所记的 " +
                std::to_string(def->num_rows) + " 行");
  }
  return read;
}

}  // namespace lumbrel::mdb
