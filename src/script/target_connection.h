#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "source/catalogue.h"
#include "source/row_values.h"

namespace lumbrel {

// A statement or connection failure on the target server. description() is the server's (or the
// driver's) own text; it never holds a password.
class TargetError : public LumbrelError {
 public:
  TargetError(const std::string& description, bool timeout = false)
      : LumbrelError(description), timeout_(timeout) {}
  // True for a query time-out (ODBC SQLSTATE HYT00, the provider's 80040E31).
  bool isTimeout() const { return timeout_; }

 private:
  bool timeout_;
};

// One table's rows on their way into the server in bulk. Rows are sent as they come and committed
// batch by batch; a load that is dropped without finish() leaves the server to end it.
class TableLoad {
 public:
  virtual ~TableLoad() = default;
  // Sends one row: a value per column of the table, in ordinal order (dates before 1753 already
  // made NULL by the caller). Throws TargetError; LumbrelError for a value that does not fit
  // its column's kind.
  virtual void addRow(const Row& row) = 0;
  // Commits the rows sent since the last commit; returns how many the server took.
  virtual std::int64_t commit() = 0;
  // Commits the rest and ends the load; returns how many rows the server took in that commit.
  virtual std::int64_t finish() = 0;
};

// The bulk side of a target connection: loads a table's rows, and counts them afterwards.
class BulkTarget {
 public:
  virtual ~BulkTarget() = default;
  // Starts loading rows into [dbo].[table] (created with every column of `table`, in order).
  // With keepIdentity the auto-increment column takes the rows' values. Throws TargetError.
  virtual std::unique_ptr<TableLoad> beginLoad(const Table& table, bool keepIdentity) = 0;
  // SELECT COUNT(*) FROM [dbo].[tablename]. Throws TargetError.
  virtual std::int64_t countRows(const std::string& tablename) = 0;
};

// The connection to the target SQL Server used in direct mode. Implemented over ODBC in output/
// and by recording fakes in the tests.
class TargetConnection {
 public:
  virtual ~TargetConnection() = default;
  // Opens (replacing any open connection) on the database with the login. Throws TargetError.
  virtual void open(const std::string& databasename, const std::string& loginName,
                    const std::string& loginPassword) = 0;
  virtual void close() = 0;
  // Executes one statement. Throws TargetError.
  virtual void execute(const std::string& sql) = 0;
  // Executes a query and tells whether it returned at least one row. Throws TargetError.
  virtual bool returnsRow(const std::string& sql) = 0;
  // Seconds a statement may run; 0 means no limit. A new connection starts at 30.
  virtual int commandTimeout() const = 0;
  virtual void setCommandTimeout(int seconds) = 0;
  // The connection's bulk side, or null when it has none (the data copy then refuses).
  virtual BulkTarget* bulk() { return nullptr; }
};

}  // namespace lumbrel
