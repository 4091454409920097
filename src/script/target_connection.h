#pragma once

#include <string>

#include "common/error.h"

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
};

}  // namespace lumbrel
