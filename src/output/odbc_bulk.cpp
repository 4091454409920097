#include "output/odbc_bulk.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include "common/quoting.h"
#include "output/wide_text.h"
#include "script/value_literals.h"

#include "output/odbc_api.h"

// FreeTDS's bulk-copy calls are inline functions of its header, each a SQLSetConnectAttr on the
// connection; they are pointed at the driver manager loaded on first use (odbc_api.h), as every
// other call here is, instead of at a library linked in from the start.
#define TDSODBC_BCP
#define SQLSetConnectAttr ::lumbrel::SQLSetConnectAttr
#include <odbcss.h>
#undef SQLSetConnectAttr

namespace lumbrel {
namespace {

constexpr std::int32_t kNullLength = -1;
constexpr std::size_t kPrefix = sizeof(std::int32_t);
constexpr std::int64_t kTicksPerDay = 25'920'000;  // 1/300 s
// FreeTDS 1.3's bulk copy keeps at most 4096 bytes of a text, ntext or image value and writes a
// longer one past the end of its buffer; a row holding one goes in as an INSERT statement.
constexpr std::size_t kLongestBulkBlob = 4096;
// The driver's bulk copy sends each column it is given with the table's own metadata; these hints
// keep NULLs NULL (not the column's default) and, when asked, the identity column's values.
constexpr const char* kKeepNulls = "KEEP_NULLS";
constexpr const char* kKeepNullsAndIdentity = "KEEP_NULLS, KEEP_IDENTITY";

// Days from 1900-01-01 (the server's day 0) to the civil date (Howard Hinnant's days_from_civil).
std::int64_t daysFrom1900(int year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  constexpr std::int64_t k1900FromEpoch = 693'901;  // 1900-01-01 counted from 0000-03-01
  return era * 146'097 + doe - k1900FromEpoch;
}

int bindType(BulkKind kind) {
  switch (kind) {
    case BulkKind::Integer:
      return BCP_TYPE_SQLINT8;
    case BulkKind::Bit:
      return BCP_TYPE_SQLBIT;
    case BulkKind::Real:
      return BCP_TYPE_SQLFLT4;
    case BulkKind::Float:
      return BCP_TYPE_SQLFLT8;
    case BulkKind::DateTime:
      return BCP_TYPE_SQLDATETIME;
    case BulkKind::Text:
      return BCP_TYPE_SQLCHAR;
    case BulkKind::Binary:
      return BCP_TYPE_SQLBINARY;
  }
  return BCP_TYPE_SQLCHAR;
}

template <typename T>
void put(std::vector<unsigned char>& out, const T& value) {
  const auto at = out.size();
  out.resize(at + sizeof value);
  std::memcpy(out.data() + at, &value, sizeof value);
}

void putBytes(std::vector<unsigned char>& out, const std::string& bytes) {
  put(out, static_cast<std::int32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Ten-thousandths as the exact decimal text the server reads into money.
std::string currencyText(std::int64_t tenThousandths) {
  const bool negative = tenThousandths < 0;
  // The magnitude as unsigned, so that the smallest value has one too.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(tenThousandths)
                                           : static_cast<std::uint64_t>(tenThousandths);
  std::string fraction = std::to_string(magnitude % 10'000);
  fraction.insert(0, 4 - fraction.size(), '0');
  return (negative ? "-" : "") + std::to_string(magnitude / 10'000) + "." + fraction;
}

[[noreturn]] void refuseKind(const Column& column, const Value& value) {
  throw LumbrelError("列 " + bracket(column.name) + " 的值(种类 " +
                     std::to_string(static_cast<int>(value.kind)) + ")与该列的类型不符,无法导入");
}

// The bytes a text takes in UTF-16 (what an ntext column holds) and in UTF-8, the larger.
std::size_t largestEncoding(const std::string& utf8) {
  std::size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) {
      units += c >= 0xF0 ? 2 : 1;
    }
  }
  return std::max(units * 2, utf8.size());
}

bool isLongColumn(const Column& column) {
  return column.long_binary || (column.data_type == oledb::kWChar && column.max_length <= 0);
}

// A value as a T-SQL literal of the INSERT that carries a row the bulk copy cannot. The statement
// goes straight to the server, so a text stands whole between the quotes, line breaks and all.
std::string literal(const Value& value) {
  if (value.kind == Value::Kind::Text) {
    return "N'" + doubleSingleQuotes(value.text) + "'";
  }
  return sqlLiteral(value);
}

// Each commit is a bulk copy of its own (bcp_initW ... bcp_done): FreeTDS 1.3's bcp_batch sends
// the INSERT BULK of the next batch cut to its last character, which a server refuses.
class OdbcTableLoad : public TableLoad {
 public:
  OdbcTableLoad(SQLHDBC dbc, const Table& table, bool keepIdentity,
                std::function<void(const std::string&)> execute)
      : dbc_(dbc),
        execute_(std::move(execute)),
        table_(table),
        keepIdentity_(keepIdentity),
        name_(toUtf16("[dbo]." + bracket(table.name))),
        buffers_(table.columns.size()) {
    kinds_.reserve(table.columns.size());
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      kinds_.push_back(bulkKind(table.columns[i]));
      buffers_[i].reserve(64);
      if (isLongColumn(table.columns[i])) {
        longColumns_.push_back(i);
      }
      columnList_ += (i == 0 ? "" : ",") + bracket(table.columns[i].name);
    }
  }

  ~OdbcTableLoad() override {
    if (active_) {
      // Ends the copy the server is waiting on.
      bcp_done(dbc_);
    }
  }

  OdbcTableLoad(const OdbcTableLoad&) = delete;
  OdbcTableLoad& operator=(const OdbcTableLoad&) = delete;

  void addRow(const Row& row) override {
    if (row.size() != table_.columns.size()) {
      throw LumbrelError("表 " + bracket(table_.name) + " 的一行有 " + std::to_string(row.size()) +
                         " 个值,该表有 " + std::to_string(table_.columns.size()) + " 列");
    }
    if (tooLongForBulk(row)) {
      insertRow(row);
      return;
    }
    if (!active_) {
      begin();
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
      std::vector<unsigned char>& buffer = buffers_[i];
      const unsigned char* before = buffer.data();
      buffer.clear();
      encodeBulkValue(kinds_[i], table_.columns[i], row[i], buffer);
      // A value that outgrew the buffer moved it: the driver reads from the new place.
      if (buffer.data() != before &&
          bcp_colptr(dbc_, buffer.data(), static_cast<int>(i + 1)) != SUCCEED) {
        fail();
      }
    }
    if (bcp_sendrow(dbc_) != SUCCEED) {
      fail();
    }
  }

  std::int64_t commit() override {
    std::int64_t rows = std::exchange(inserted_, 0);
    if (!active_) {
      return rows;
    }
    active_ = false;
    const int copied = bcp_done(dbc_);
    if (copied < 0) {
      throw odbcFailure(SQL_HANDLE_DBC, dbc_);
    }
    return rows + copied;
  }

  std::int64_t finish() override { return commit(); }

 private:
  bool tooLongForBulk(const Row& row) const {
    for (std::size_t i : longColumns_) {
      const Value& v = row[i];
      if (!v.isNull() && (v.kind == Value::Kind::Text ? largestEncoding(v.text) : v.text.size()) >
                             kLongestBulkBlob) {
        return true;
      }
    }
    return false;
  }

  // The row as an INSERT statement, between two bulk copies: the connection can run a statement
  // only when no copy is open. The copy's identity insert stays on for the table.
  void insertRow(const Row& row) {
    if (active_) {
      inserted_ += commit();
    }
    std::string sql =
        "INSERT INTO [dbo]." + bracket(table_.name) + " (" + columnList_ + ") VALUES (";
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i != 0) {
        sql += ',';
      }
      if (row[i].kind != Value::Kind::Null) {
        // Refuses a value of the wrong kind as the bulk copy does.
        std::vector<unsigned char> ignored;
        encodeBulkValue(kinds_[i], table_.columns[i], row[i], ignored);
      }
      sql += literal(row[i]);
    }
    execute_(sql + ")");
    ++inserted_;
  }

  void begin() {
    if (bcp_initW(dbc_, reinterpret_cast<const SQLWCHAR*>(name_.c_str()), nullptr, nullptr,
                  BCP_DIRECTION_IN) != SUCCEED) {
      throw odbcFailure(SQL_HANDLE_DBC, dbc_);
    }
    active_ = true;
    if (keepIdentity_ &&
        bcp_control(dbc_, BCPKEEPIDENTITY, reinterpret_cast<void*>(1)) != SUCCEED) {
      fail();
    }
    // The driver copies the hint's text.
    std::string hint = keepIdentity_ ? kKeepNullsAndIdentity : kKeepNulls;
    if (bcp_control(dbc_, BCPHINTS, hint.data()) != SUCCEED) {
      fail();
    }
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
      buffers_[i].clear();
      put(buffers_[i], kNullLength);
      if (bcp_bind(dbc_, buffers_[i].data(), static_cast<int>(kPrefix), SQL_VARLEN_DATA, nullptr, 0,
                   bindType(kinds_[i]), static_cast<int>(i + 1)) != SUCCEED) {
        fail();
      }
    }
  }

  [[noreturn]] void fail() {
    TargetError error = odbcFailure(SQL_HANDLE_DBC, dbc_);
    if (active_) {
      active_ = false;
      bcp_done(dbc_);
    }
    throw error;
  }

  SQLHDBC dbc_;
  std::function<void(const std::string&)> execute_;
  const Table& table_;
  bool keepIdentity_;
  std::vector<std::size_t> longColumns_;
  std::string columnList_;
  std::int64_t inserted_ = 0;
  std::u16string name_;
  std::vector<BulkKind> kinds_;
  std::vector<std::vector<unsigned char>> buffers_;
  bool active_ = false;
};

}  // namespace

BulkKind bulkKind(const Column& column) {
  if (column.long_binary) {
    return BulkKind::Binary;
  }
  switch (column.data_type) {
    case oledb::kUnsignedTinyInt:
    case oledb::kSmallInt:
    case oledb::kInteger:
      return BulkKind::Integer;
    case oledb::kBoolean:
      return BulkKind::Bit;
    case oledb::kSingle:
      return BulkKind::Real;
    case oledb::kDouble:
      return BulkKind::Float;
    case oledb::kDate:
      return BulkKind::DateTime;
    case oledb::kBinary:
      return BulkKind::Binary;
    default:
      return BulkKind::Text;
  }
}

void encodeBulkValue(BulkKind kind, const Column& column, const Value& value,
                     std::vector<unsigned char>& out) {
  using Kind = Value::Kind;
  if (value.isNull()) {
    put(out, kNullLength);
    return;
  }
  switch (kind) {
    case BulkKind::Integer:
      if (value.kind != Kind::Integer) {
        refuseKind(column, value);
      }
      put(out, static_cast<std::int32_t>(sizeof(std::int64_t)));
      put(out, value.whole);
      return;
    case BulkKind::Bit:
      if (value.kind != Kind::Boolean) {
        refuseKind(column, value);
      }
      put(out, std::int32_t{1});
      put(out, static_cast<unsigned char>(value.whole != 0 ? 1 : 0));
      return;
    case BulkKind::Real:
      if (value.kind != Kind::Single) {
        refuseKind(column, value);
      }
      put(out, static_cast<std::int32_t>(sizeof(float)));
      put(out, static_cast<float>(value.real));
      return;
    case BulkKind::Float:
      if (value.kind != Kind::Double && value.kind != Kind::Single) {
        refuseKind(column, value);
      }
      put(out, static_cast<std::int32_t>(sizeof(double)));
      put(out, value.real);
      return;
    case BulkKind::DateTime: {
      if (value.kind != Kind::Date) {
        refuseKind(column, value);
      }
      const DateTimeParts moment = datetimeParts(value.real);
      std::int64_t days = daysFrom1900(moment.year, moment.month, moment.day);
      const std::int64_t ms =
          ((moment.hour * 60LL + moment.minute) * 60 + moment.second) * 1000 + moment.millisecond;
      // The server keeps the time in 1/300 s, rounded as it rounds: .999 is the next second.
      std::int64_t ticks = (ms * 3 + 5) / 10;
      if (ticks >= kTicksPerDay) {
        ticks -= kTicksPerDay;
        days += 1;
      }
      put(out, static_cast<std::int32_t>(2 * sizeof(std::int32_t)));
      put(out, static_cast<std::int32_t>(days));
      put(out, static_cast<std::int32_t>(ticks));
      return;
    }
    case BulkKind::Text:
      if (value.kind == Kind::Currency) {
        putBytes(out, currencyText(value.whole));
        return;
      }
      if (value.kind != Kind::Text && value.kind != Kind::Decimal && value.kind != Kind::Guid) {
        refuseKind(column, value);
      }
      putBytes(out, value.text);
      return;
    case BulkKind::Binary:
      if (value.kind != Kind::Binary) {
        refuseKind(column, value);
      }
      putBytes(out, value.text);
      return;
  }
}

void refuseValueKind(const Column& column, const Value& value) {
  refuseKind(column, value);
}

std::unique_ptr<TableLoad> beginOdbcLoad(SQLHDBC dbc, const Table& table, bool keepIdentity,
                                         std::function<void(const std::string&)> execute) {
  return std::make_unique<OdbcTableLoad>(dbc, table, keepIdentity, std::move(execute));
}

}  // namespace lumbrel
