#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "script/exec_mode.h"
#include "source/catalogue.h"

// The pieces of one column line of CREATE TABLE: its type, its default clause, its null clause.
namespace lumbrel {

// The SQL Server type of a column, or "" when its type code has none. CreatTableSql writes it in
// lower case. Decimal keeps its precision and scale, Binary its length; OLE objects become image.
std::string datatypeStr(const Column& column, bool unicode);
// The same in lower case, as CreatTableSql writes it, written to `out`; false when there is none.
class TextWriter;
bool writeLowerDatatype(TextWriter& out, const Column& column, bool unicode);

// The default clause, beginning with a space: " Default (...)". "" when the column has no
// default, and also when its value is not one that can stand in SQL as it is (the caller reports
// that).
std::string defaultStr(std::uint16_t DATA_TYPE, const std::optional<std::string>& COLUMN_DEFAULT,
                       ExecMode exec);

// The stored default without its enclosing quotes. A whole Access text literal ("a""b") gives
// its text (a"b).
std::string defaultStrfilter(const std::string& S);

// " null " for a nullable column outside the primary key, else " not null ".
std::string_view nullStr(const Table& table, const Column& column);
std::string nullStr(const Catalogue& cat, bool IS_NULLABLE, const std::string& tablename,
                    const std::string& columnName);

}  // namespace lumbrel
