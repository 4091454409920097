/*
 * Loads a table's rows through one prepared INSERT whose parameters are bound column-wise as
 * arrays of parameter sets. OdbcParamLoad builds the statement text and a ParamShape per column
 * with shapeOf, then hands each row to a ParamArrays, which copies every value into its column's
 * buffer at the next set's slot. When the sets reach capacity, they are executed together, and
 * each set's status is checked. A row with a value too long for its slot first flushes the pending
 * sets, then goes through a one-set ParamArrays whose slots are sized to that row. commit and
 * finish execute what is left and return the rows taken since the previous commit.
 */
#include "output/odbc_param_insert.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "common/quoting.h"
#include "output/odbc_bulk.h"
#include "output/odbc_handles.h"
#include "output/wide_text.h"
#include "script/generators.h"
#include "script/value_literals.h"

namespace lumbrel {
namespace {

// Bytes a memo or OLE value may take in its array slot; a longer one goes in a row of its own.
constexpr SQLLEN kLongSlot = 1024;
// Bytes of a currency's or decimal's exact text, or a GUID's (36 characters).
constexpr SQLLEN kNumberTextSlot = 48;
// The declared size of a memo or OLE parameter: the largest an ntext or image value can be.
constexpr SQLULEN kLongColumnSize = 1'073'741'823;
constexpr SQLULEN kLongestText = 4000;    // nvarchar(n): characters
constexpr SQLULEN kLongestBinary = 8000;  // varbinary(n): bytes
constexpr SQLULEN kTimestampSize = 23;    // yyyy-mm-dd hh:mm:ss.mmm
constexpr SQLSMALLINT kMilliseconds = 3;  // the timestamp's decimals
// SQL_TIMESTAMP_STRUCT's fraction counts nanoseconds, so 250 ms becomes 250 × 1,000,000 =
// 250,000,000.
constexpr SQLUINTEGER kNanosPerMilli = 1'000'000;
// A currency is sent as decimal(19,4) text, for example 12.3456.
constexpr SQLSMALLINT kCurrencyPrecision = 19;
constexpr SQLSMALLINT kCurrencyScale = 4;
constexpr SQLULEN kGuidTextSize = 36;

// Selects the C representation that place() writes into a column's slot; takes() pairs each kind
// with the Value kinds it accepts.
enum class ParamKind : std::uint8_t {
  Integer,
  Bit,
  Real,
  Float,
  Date,
  Currency,
  Decimal,
  Guid,
  Text,
  Binary,
};

// How one column's values are bound: their kind, the C and SQL types, the declared size and
// decimals, and the bytes each value has in the column's array.
struct ParamShape {
  ParamKind kind = ParamKind::Text;
  SQLSMALLINT cType = SQL_C_WCHAR;
  SQLSMALLINT sqlType = SQL_WVARCHAR;
  // ColumnSize for SQLBindParameter; 0 for kinds whose size follows from their SQL type.
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  // Bytes of one set's element in the column's buffer, also passed as BufferLength; element k
  // starts at k * slot.
  SQLLEN slot = 0;
};

// Takes slot before size so that size and digits can default to 0 for fixed-width types.
ParamShape fixedShape(ParamKind kind, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLLEN slot,
                      SQLULEN size = 0, SQLSMALLINT digits = 0) {
  return ParamShape{kind, cType, sqlType, size, digits, slot};
}

// Binary is tested first, then the fixed types, and every other data type falls through to text.
// Example: varbinary with max_length 16 gives SQL_VARBINARY with size 16 and a 16-byte slot, while
// an unsized or 9000-byte one gives SQL_LONGVARBINARY with a 1024-byte slot.
ParamShape shapeOf(const Column& column) {
  const bool sized = column.max_length > 0;
  if (column.long_binary || column.data_type == oledb::kBinary) {
    const auto length = static_cast<SQLULEN>(column.max_length);
    if (column.long_binary || !sized || length > kLongestBinary) {
      return fixedShape(ParamKind::Binary, SQL_C_BINARY, SQL_LONGVARBINARY, kLongSlot,
                        kLongColumnSize);
    }
    return fixedShape(ParamKind::Binary, SQL_C_BINARY, SQL_VARBINARY, static_cast<SQLLEN>(length),
                      length);
  }
  switch (column.data_type) {
    // All three integer widths are widened to one 64-bit parameter.
    case oledb::kUnsignedTinyInt:
    case oledb::kSmallInt:
    case oledb::kInteger:
      return fixedShape(ParamKind::Integer, SQL_C_SBIGINT, SQL_BIGINT, sizeof(SQLBIGINT));
    case oledb::kBoolean:
      return fixedShape(ParamKind::Bit, SQL_C_BIT, SQL_BIT, 1);
    case oledb::kSingle:
      return fixedShape(ParamKind::Real, SQL_C_FLOAT, SQL_REAL, sizeof(float));
    case oledb::kDouble:
      return fixedShape(ParamKind::Float, SQL_C_DOUBLE, SQL_DOUBLE, sizeof(double));
    case oledb::kDate:
      return fixedShape(ParamKind::Date, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                        sizeof(SQL_TIMESTAMP_STRUCT), kTimestampSize, kMilliseconds);
    case oledb::kCurrency:
      return fixedShape(ParamKind::Currency, SQL_C_CHAR, SQL_DECIMAL, kNumberTextSlot,
                        kCurrencyPrecision, kCurrencyScale);
    case oledb::kNumeric:
      return fixedShape(ParamKind::Decimal, SQL_C_CHAR, SQL_DECIMAL, kNumberTextSlot,
                        static_cast<SQLULEN>(column.precision),
                        static_cast<SQLSMALLINT>(column.scale));
    case oledb::kGuid:
      return fixedShape(ParamKind::Guid, SQL_C_CHAR, SQL_GUID, kNumberTextSlot, kGuidTextSize);
    default:
      break;
  }
  const auto length = static_cast<SQLULEN>(column.max_length);
  if (!sized || length > kLongestText) {
    return fixedShape(ParamKind::Text, SQL_C_WCHAR, SQL_WLONGVARCHAR, kLongSlot, kLongColumnSize);
  }
  // The declared size counts characters, but the slot counts UTF-16 bytes: nvarchar(50) gets a
  // 100-byte slot, and a value needing more code units fails placeBytes and goes alone.
  return fixedShape(ParamKind::Text, SQL_C_WCHAR, SQL_WVARCHAR, static_cast<SQLLEN>(2 * length),
                    length);
}

// Float also takes a Single, widened to double; Real takes only a Single. Each other kind takes
// exactly one Value kind.
bool takes(ParamKind kind, Value::Kind value) {
  using Kind = Value::Kind;
  switch (kind) {
    case ParamKind::Integer:
      return value == Kind::Integer;
    case ParamKind::Bit:
      return value == Kind::Boolean;
    case ParamKind::Real:
      return value == Kind::Single;
    case ParamKind::Float:
      return value == Kind::Double || value == Kind::Single;
    case ParamKind::Date:
      return value == Kind::Date;
    case ParamKind::Currency:
      return value == Kind::Currency;
    case ParamKind::Decimal:
      return value == Kind::Decimal;
    case ParamKind::Guid:
      return value == Kind::Guid;
    case ParamKind::Text:
      return value == Kind::Text;
    case ParamKind::Binary:
      return value == Kind::Binary;
  }
  return false;
}

// Splits the date number into calendar fields with datetimeParts; only milliseconds reach the
// fraction.
SQL_TIMESTAMP_STRUCT timestampOf(double jetDate) {
  const DateTimeParts moment = datetimeParts(jetDate);
  SQL_TIMESTAMP_STRUCT t{};
  t.year = static_cast<SQLSMALLINT>(moment.year);
  t.month = static_cast<SQLUSMALLINT>(moment.month);
  t.day = static_cast<SQLUSMALLINT>(moment.day);
  t.hour = static_cast<SQLUSMALLINT>(moment.hour);
  t.minute = static_cast<SQLUSMALLINT>(moment.minute);
  t.second = static_cast<SQLUSMALLINT>(moment.second);
  t.fraction = static_cast<SQLUINTEGER>(moment.millisecond) * kNanosPerMilli;
  return t;
}

// ODBC passes integer attributes in the pointer argument, so the number is carried through
// uintptr_t.
SQLPOINTER attribute(std::size_t value) {
  return reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(value));
}

// One prepared INSERT and its parameters bound as arrays of `capacity` sets, filled row by row.
class ParamArrays {
 public:
  // Each column gets slot × capacity bytes, one length per set, and one status per set. The
  // statement keeps the addresses of these buffers, statuses_ and processed_, so none is resized
  // after binding.
  ParamArrays(SQLHDBC dbc, const std::u16string& sql, const Table& table,
              std::vector<ParamShape> shapes, std::size_t capacity, int timeoutSeconds)
      : table_(table),
        shapes_(std::move(shapes)),
        capacity_(capacity),
        data_(shapes_.size()),
        lengths_(shapes_.size(), std::vector<SQLLEN>(capacity)),
        statuses_(capacity) {
    SQLHANDLE raw = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &raw))) {
      throw odbcFailure(SQL_HANDLE_DBC, dbc);
    }
    // The handle is owned before any check can throw, so a failed prepare or bind still frees it.
    stmt_.reset(raw);
    // A negative time-out becomes 0, meaning none.
    SQLSetStmtAttr(raw, SQL_ATTR_QUERY_TIMEOUT,
                   attribute(static_cast<std::size_t>(timeoutSeconds > 0 ? timeoutSeconds : 0)), 0);
    // SQLPrepareW takes a non-const pointer, so the text is copied first.
    std::u16string text = sql;
    check(SQLPrepareW(raw, reinterpret_cast<SQLWCHAR*>(text.data()),
                      static_cast<SQLINTEGER>(text.size())));
    check(SQLSetStmtAttr(raw, SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN, 0));
    check(SQLSetStmtAttr(raw, SQL_ATTR_PARAM_STATUS_PTR, statuses_.data(), 0));
    check(SQLSetStmtAttr(raw, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed_, 0));
    for (std::size_t i = 0; i < shapes_.size(); ++i) {
      const ParamShape& s = shapes_[i];
      data_[i].assign(static_cast<std::size_t>(s.slot) * capacity_, 0);
      check(SQLBindParameter(raw, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, s.cType,
                             s.sqlType, s.size, s.digits, data_[i].data(), s.slot,
                             lengths_[i].data()));
    }
  }

  bool full() const { return pending_ == capacity_; }

  // Places the row as the next set; false (and nothing placed) when a value is longer than its
  // slot. A value of another kind than its column's is refused with LumbrelError.
  bool put(const Row& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (!place(i, row[i])) {
        return false;
      }
    }
    ++pending_;
    return true;
  }

  // Executes the placed sets; returns how many rows the server took. Throws TargetError when it
  // refused one of them.
  std::int64_t execute() {
    // pending_ is reset before anything can throw, so the arrays start again at set 0 even after a
    // failed execution.
    const std::size_t sets = std::exchange(pending_, 0);
    if (sets == 0) {
      return 0;
    }
    SQLHANDLE stmt = stmt_.get();
    // The set count is set on every execution, so a last, partly filled batch sends only its
    // filled sets.
    check(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, attribute(sets), 0));
    // Statuses are reset to SQL_PARAM_UNUSED so that a set the driver never reached is not counted
    // as taken.
    std::fill(statuses_.begin(), statuses_.end(), static_cast<SQLUSMALLINT>(SQL_PARAM_UNUSED));
    processed_ = 0;
    const SQLRETURN rc = SQLExecute(stmt);
    // With more than one set the driver reports a refused set only as a warning: each set's
    // status says whether the server took its row.
    std::int64_t taken = 0;
    for (std::size_t i = 0; i < sets; ++i) {
      const SQLUSMALLINT status = statuses_[i];
      taken += status == SQL_PARAM_SUCCESS || status == SQL_PARAM_SUCCESS_WITH_INFO ? 1 : 0;
    }
    // Example: with 1000 sets where 998 succeed and 2 report SQL_PARAM_ERROR, taken is 998, and
    // the load throws even if rc was only a warning.
    const bool failed = rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc);
    if (failed || taken != static_cast<std::int64_t>(sets) || processed_ != sets) {
      // The diagnostics are read before SQLFreeStmt, because SQL_CLOSE discards the statement's
      // pending results, leaving it ready for the next execution.
      TargetError error = odbcFailure(SQL_HANDLE_STMT, stmt);
      SQLFreeStmt(stmt, SQL_CLOSE);
      throw error;
    }
    // Remaining results are drained so the statement has none pending when it is next executed.
    for (SQLRETURN more = SQLMoreResults(stmt); more != SQL_NO_DATA; more = SQLMoreResults(stmt)) {
      if (!SQL_SUCCEEDED(more)) {
        throw odbcFailure(SQL_HANDLE_STMT, stmt);
      }
    }
    return taken;
  }

 private:
  void check(SQLRETURN rc) {
    if (!SQL_SUCCEEDED(rc)) {
      throw odbcFailure(SQL_HANDLE_STMT, stmt_.get());
    }
  }

  bool placeBytes(std::size_t column, const void* bytes, std::size_t size) {
    const ParamShape& s = shapes_[column];
    // Example: a 60-character text is 120 UTF-16 bytes, which exceeds the 100-byte slot of
    // nvarchar(50), so nothing is written and false is returned.
    if (size > static_cast<std::size_t>(s.slot)) {
      return false;
    }
    // An empty value copies nothing and records length 0.
    if (size != 0) {
      std::memcpy(data_[column].data() + pending_ * static_cast<std::size_t>(s.slot), bytes, size);
    }
    lengths_[column][pending_] = static_cast<SQLLEN>(size);
    return true;
  }

  bool place(std::size_t column, const Value& value) {
    if (value.isNull()) {
      // Only the length indicator is set; the slot's bytes are left as they were.
      lengths_[column][pending_] = SQL_NULL_DATA;
      return true;
    }
    const ParamKind kind = shapes_[column].kind;
    if (!takes(kind, value.kind)) {
      refuseValueKind(table_.columns[column], value);
    }
    switch (kind) {
      case ParamKind::Integer: {
        const SQLBIGINT n = value.whole;
        return placeBytes(column, &n, sizeof n);
      }
      case ParamKind::Bit: {
        const unsigned char bit = value.whole != 0 ? 1 : 0;
        return placeBytes(column, &bit, sizeof bit);
      }
      case ParamKind::Real: {
        const auto f = static_cast<float>(value.real);
        return placeBytes(column, &f, sizeof f);
      }
      case ParamKind::Float:
        return placeBytes(column, &value.real, sizeof value.real);
      case ParamKind::Date: {
        const SQL_TIMESTAMP_STRUCT t = timestampOf(value.real);
        return placeBytes(column, &t, sizeof t);
      }
      case ParamKind::Currency: {
        const std::string text = sqlLiteral(value);
        return placeBytes(column, text.data(), text.size());
      }
      case ParamKind::Text: {
        // wide_ is a member so its capacity is reused between values; the bytes are copied into
        // the slot, so it is not needed afterwards.
        wide_ = toUtf16(value.text);
        return placeBytes(column, wide_.data(), wide_.size() * sizeof(char16_t));
      }
      case ParamKind::Decimal:
      case ParamKind::Guid:
      case ParamKind::Binary:
        // These kinds already hold their exact bytes in value.text: decimal or GUID text, or the
        // binary bytes.
        return placeBytes(column, value.text.data(), value.text.size());
    }
    return false;
  }

  const Table& table_;
  std::vector<ParamShape> shapes_;
  std::size_t capacity_;
  std::vector<std::vector<unsigned char>> data_;
  std::vector<std::vector<SQLLEN>> lengths_;
  std::vector<SQLUSMALLINT> statuses_;
  SQLULEN processed_ = 0;
  std::size_t pending_ = 0;
  std::u16string wide_;
  // Declared last, stmt_ is destroyed first, before the buffers its bindings point into.
  odbc::StmtHandle stmt_;
};

// The bytes a value takes bound as `shape`, for the slot of a row that goes alone.
SQLLEN boundSize(const ParamShape& shape, const Value& value) {
  if (value.isNull()) {
    return shape.slot;
  }
  switch (shape.kind) {
    case ParamKind::Text:
      return static_cast<SQLLEN>(toUtf16(value.text).size() * sizeof(char16_t));
    case ParamKind::Binary:
    case ParamKind::Decimal:
    case ParamKind::Guid:
      return static_cast<SQLLEN>(value.text.size());
    default:
      return shape.slot;
  }
}

class OdbcParamLoad : public TableLoad {
 public:
  OdbcParamLoad(SQLHDBC dbc, const Table& table, bool keepIdentity, int timeoutSeconds,
                const std::function<void(const std::string&)>& execute)
      : dbc_(dbc), table_(table), timeout_(timeoutSeconds) {
    std::string columns;
    std::string marks;
    for (const Column& c : table.columns) {
      columns += (columns.empty() ? "" : ",") + bracket(c.name);
      marks += marks.empty() ? "?" : ",?";
      shapes_.push_back(shapeOf(c));
    }
    // For table t with columns a and b, this gives INSERT INTO [dbo].[t] ([a],[b]) VALUES (?,?),
    // with one mark per column in table order.
    sql_ = toUtf16("INSERT INTO [dbo]." + bracket(table.name) + " (" + columns + ") VALUES (" +
                   marks + ")");
    // Identity insert is switched on before the statement is prepared.
    if (keepIdentity) {
      execute(identitySwitch(table.name, " ON"));
    }
    sets_ = std::make_unique<ParamArrays>(dbc_, sql_, table_, shapes_, kParameterSetRows, timeout_);
  }

  void addRow(const Row& row) override {
    // A row of the wrong width is refused before any of its values is placed.
    if (row.size() != table_.columns.size()) {
      throw LumbrelError("表 " + bracket(table_.name) + " 的一行有 " + std::to_string(row.size()) +
                         " 个值,该表有 " + std::to_string(table_.columns.size()) + " 列");
    }
    // The full check is skipped on this path because execute has just emptied the arrays.
    if (!sets_->put(row)) {
      // The rows before it go first, so that the rows keep their order.
      taken_ += sets_->execute();
      taken_ += sendAlone(row);
      return;
    }
    // Executing as soon as the arrays are full means put never sees pending_ equal to capacity,
    // which would write past the buffers.
    if (sets_->full()) {
      taken_ += sets_->execute();
    }
  }

  std::int64_t commit() override {
    // taken_ collects the counts from executions made inside addRow; if this execution throws,
    // taken_ keeps its value.
    const std::int64_t rows = sets_->execute();
    return std::exchange(taken_, 0) + rows;
  }

  std::int64_t finish() override { return commit(); }

 private:
  // A row with a value longer than its slot, by a statement whose slots fit this row.
  std::int64_t sendAlone(const Row& row) {
    // Only each slot (BufferLength) changes, to at least one byte; types and declared sizes stay
    // those of the shared statement. Example: a memo of 3000 characters needs 6000 bytes, larger
    // than its 1024-byte slot, so it gets a 6000-byte slot here.
    std::vector<ParamShape> shapes = shapes_;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      shapes[i].slot = std::max<SQLLEN>(boundSize(shapes[i], row[i]), 1);
    }
    ParamArrays single(dbc_, sql_, table_, std::move(shapes), 1, timeout_);
    // The slots are sized from this row, so put's result is not checked.
    single.put(row);
    return single.execute();
  }

  SQLHDBC dbc_;
  const Table& table_;
  int timeout_;
  std::vector<ParamShape> shapes_;
  std::u16string sql_;
  std::unique_ptr<ParamArrays> sets_;
  std::int64_t taken_ = 0;
};

}  // namespace

RowPath rowPathFromEnvironment() {
  const char* chosen = std::getenv(kRowPathVariable);
  // Only the exact text "params" chooses parameter arrays; any other value, or an unset variable,
  // chooses bulk copy.
  return chosen != nullptr && std::string_view(chosen) == "params" ? RowPath::ParameterArrays
                                                                   : RowPath::BulkCopy;
}

std::unique_ptr<TableLoad> beginOdbcParamLoad(
    SQLHDBC dbc, const Table& table, bool keepIdentity, int timeoutSeconds,
    const std::function<void(const std::string&)>& execute) {
  // Construction prepares and binds the statement at once, so ODBC failures and the identity
  // switch happen here, before any row.
  return std::make_unique<OdbcParamLoad>(dbc, table, keepIdentity, timeoutSeconds, execute);
}

}  // namespace lumbrel
