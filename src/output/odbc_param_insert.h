#pragma once

#include <sql.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "script/target_connection.h"

namespace lumbrel {

// How direct mode sends a table's rows through the ODBC connection.
enum class RowPath : std::uint8_t {
  BulkCopy,         // the driver's bulk copy (output/odbc_bulk.h), the default
  ParameterArrays,  // a prepared INSERT executed with arrays of parameter sets
};

// The environment variable that picks the path for a run (for measuring one against the other):
// "params" picks the parameter arrays, anything else or nothing the bulk copy.
inline constexpr char kRowPathVariable[] = "LUMBREL_ROW_PATH";
RowPath rowPathFromEnvironment();

// How many rows one execution of the prepared INSERT carries.
inline constexpr std::size_t kParameterSetRows = 1000;

// A table load through a prepared `INSERT INTO [dbo].[t] (...) VALUES (?,...)` whose parameters are
// bound column-wise as arrays of kParameterSetRows sets (SQL_ATTR_PARAMSET_SIZE): the FreeTDS
// driver prepares it once (sp_prepare) and sends each array as one message of sp_execute calls.
// Every value goes as its own kind, exact: integers, bits, floats, dates as timestamps, texts as
// wide text, bytes as binary, currency and decimals as decimal text with their scale, GUIDs as
// their text, NULL as NULL. A row with a value longer than its column's array slot goes alone, by
// a statement of its own. With keepIdentity `execute` switches identity insert on for the table
// first (the caller switches it off after the load). `timeoutSeconds` is each execution's query
// time-out (0: none). Throws TargetError when the server refuses a row: the rows before it in the
// same array may have gone in.
std::unique_ptr<TableLoad> beginOdbcParamLoad(
    SQLHDBC dbc, const Table& table, bool keepIdentity, int timeoutSeconds,
    const std::function<void(const std::string&)>& execute);

}  // namespace lumbrel
