#pragma once

#include <sql.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "script/target_connection.h"

namespace lumbrel {

// The target's own description of the failure of the last call on `handle` (a connection or a
// statement): the server's text when there is one; a time-out is marked as such.
TargetError odbcFailure(SQLSMALLINT type, SQLHANDLE handle);

// How a column's values are handed to the driver's bulk copy: the host type they are bound as.
enum class BulkKind : std::uint8_t {
  Integer,   // 64-bit integer
  Bit,       // one byte, 1 or 0
  Real,      // float
  Float,     // double
  DateTime,  // days since 1900-01-01 and 1/300 s since midnight, as the server keeps them
  Text,      // UTF-8 text, which the driver turns into the column's characters; also the exact
             // decimal text of currency and decimal values, and a GUID's text
  Binary,    // bytes
};

// The host type of a column of the source table as its rows are loaded.
BulkKind bulkKind(const Column& column);

// The bytes the driver reads for one value of a column bound as `kind`: a 4-byte length (-1 for
// NULL) followed by the value. A value of a kind that the column cannot take is refused with
// LumbrelError naming the column.
void encodeBulkValue(BulkKind kind, const Column& column, const Value& value,
                     std::vector<unsigned char>& out);

// Refuses a value of a kind that `column` cannot take, with the LumbrelError naming the column.
[[noreturn]] void refuseValueKind(const Column& column, const Value& value);

// A table load through the FreeTDS ODBC driver's bulk copy (bcp_initW / bcp_bind / bcp_sendrow /
// bcp_done, reached through SQLSetConnectAttr). The connection must have been opened with bulk
// copy switched on (SQL_COPT_SS_BCP). A row holding a long value the driver's bulk copy cannot
// carry goes through `execute` as an INSERT statement with the values as literals.
std::unique_ptr<TableLoad> beginOdbcLoad(SQLHDBC dbc, const Table& table, bool keepIdentity,
                                         std::function<void(const std::string&)> execute);

}  // namespace lumbrel
