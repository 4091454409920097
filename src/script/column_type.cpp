#include <string>

#include "script/table_columns.h"

namespace lumbrel {

std::string datatypeStr(const Column& column, bool unicode) {
  // OLE objects report the binary code with no length; they hold whole files, so image.
  if (column.long_binary) {
    return "image";
  }
  const std::string n = std::to_string(column.max_length);
  switch (column.data_type) {
    case oledb::kWChar:
      if (column.max_length > 0) {
        return (unicode ? "nvarchar(" : "varchar(") + n + ")";
      }
      return unicode ? "ntext" : "text";
    case oledb::kUnsignedTinyInt:
      return "tinyint";
    case oledb::kSmallInt:
      return "Smallint";
    case oledb::kInteger:
      return "integer";
    case oledb::kSingle:
      return "real";
    case oledb::kDouble:
      return "float";
    case oledb::kCurrency:
      return "money";
    case oledb::kDate:
      return "datetime";
    case oledb::kBoolean:
      return "bit";
    case oledb::kGuid:
      return "UNIQUEIDENTIFIER";
    case oledb::kNumeric:
      // Without them the server would make it decimal(18,0) and drop every fraction.
      if (column.precision > 0) {
        return "DECIMAL(" + std::to_string(column.precision) + "," + std::to_string(column.scale) +
               ")";
      }
      return "DECIMAL";
    case oledb::kBinary:
      // Without a length the server makes it binary(1).
      if (column.max_length > 0) {
        return "BINARY(" + n + ")";
      }
      return "BINARY";
    default:
      return "";
  }
}

}  // namespace lumbrel
