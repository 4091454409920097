#include <charconv>
#include <string>
#include <string_view>

#include "common/text_writer.h"
#include "script/table_columns.h"

namespace lumbrel {
namespace {

using namespace std::string_view_literals;

void writeNumber(TextWriter& out, long long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out += std::string_view(digits, static_cast<std::size_t>(end - digits));
}

// The type as datatypeStr names it, or in lower case, written to `out`; false when there is none.
bool writeType(TextWriter& out, const Column& column, bool unicode, bool lower) {
  // OLE objects report the binary code with no length; they hold whole files, so image.
  if (column.long_binary) {
    out += "image"sv;
    return true;
  }
  switch (column.data_type) {
    case oledb::kWChar:
      if (column.max_length > 0) {
        out += unicode ? "nvarchar("sv : "varchar("sv;
        writeNumber(out, column.max_length);
        out += ')';
        return true;
      }
      out += unicode ? "ntext"sv : "text"sv;
      return true;
    case oledb::kUnsignedTinyInt:
      out += "tinyint"sv;
      return true;
    case oledb::kSmallInt:
      out += lower ? "smallint"sv : "Smallint"sv;
      return true;
    case oledb::kInteger:
      out += "integer"sv;
      return true;
    case oledb::kSingle:
      out += "real"sv;
      return true;
    case oledb::kDouble:
      out += "float"sv;
      return true;
    case oledb::kCurrency:
      out += "money"sv;
      return true;
    case oledb::kDate:
      out += "datetime"sv;
      return true;
    case oledb::kBoolean:
      out += "bit"sv;
      return true;
    case oledb::kGuid:
      out += lower ? "uniqueidentifier"sv : "UNIQUEIDENTIFIER"sv;
      return true;
    case oledb::kNumeric:
      // Without them the server would make it decimal(18,0) and drop every fraction.
      out += lower ? "decimal"sv : "DECIMAL"sv;
      if (column.precision > 0) {
        out += '(';
        writeNumber(out, column.precision);
        out += ',';
        writeNumber(out, column.scale);
        out += ')';
      }
      return true;
    case oledb::kBinary:
      // Without a length the server makes it binary(1). A fixed binary pads every value to its
      // length with zero bytes; a variable one keeps each value's own length.
      if (column.fixed_length) {
        out += lower ? "binary"sv : "BINARY"sv;
      } else {
        out += lower ? "varbinary"sv : "VARBINARY"sv;
      }
      if (column.max_length > 0) {
        out += '(';
        writeNumber(out, column.max_length);
        out += ')';
      }
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string datatypeStr(const Column& column, bool unicode) {
  TextWriter out;
  writeType(out, column, unicode, false);
  return out.take();
}

bool writeLowerDatatype(TextWriter& out, const Column& column, bool unicode) {
  return writeType(out, column, unicode, true);
}

}  // namespace lumbrel
