#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "output/odbc_handles.h"
#include "script/target_connection.h"

namespace lumbrel {

// Where the target SQL Server listens. "(local)" is the default instance on this machine.
struct ServerAddress {
  static constexpr int kDefaultPort = 1433;
  std::string host = "127.0.0.1";
  int port = kDefaultPort;
};

// Reads "HOST[,PORT]"; "(local)" (or nothing) means 127.0.0.1 and the default port, also with a
// port given. Throws LumbrelError naming what is wrong.
ServerAddress parseServerAddress(const std::string& text);

// How the target connection reaches the server: the address, the ODBC driver (a registered name
// or the path of the driver library) and the time-outs in seconds (0 = no limit).
struct OdbcSettings {
  ServerAddress server;
  std::string driver = "FreeTDS";
  int loginTimeout = 30;
  int commandTimeout = 30;  // the command time-out of every new connection
};

// A connection-string value in ODBC's {...} form, "}" doubled, so that ";", "=" and braces in a
// name or password cannot end the value early.
std::string odbcQuote(const std::string& value);

// The database that every open logs in to. The database a run works in is reached from there
// with a `use` statement, so that no database name ever stands in the connection string.
inline constexpr char kLoginDatabase[] = "master";

// The ODBC connection string of one open: the login to kLoginDatabase on the server. A value that
// holds "}" is refused (LumbrelError saying which value and what to do): FreeTDS 1.3 ends a
// quoted value at the first "};" and keeps "}}" doubled, so no quoting carries it safely.
std::string odbcConnectionString(const OdbcSettings& settings, const std::string& loginName,
                                 const std::string& loginPassword);

// Drops the vendor prefixes ("[FreeTDS][SQL Server]") from a driver message, so that the server's
// own text remains.
std::string stripDriverPrefix(const std::string& message);

// The target connection over ODBC (unixODBC with the FreeTDS driver, or any SQL Server driver).
// Error texts carry the server's message and never the password.
class OdbcConnection : public TargetConnection, public BulkTarget {
 public:
  explicit OdbcConnection(OdbcSettings settings);
  ~OdbcConnection() override;
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  // Logs in to kLoginDatabase, then moves to `databasename` (when it is another) with
  // "use [databasename]". A login or password that the connection string cannot carry is refused
  // before anything is sent. The connection is opened again the same way when the driver has
  // given it up (it drops a connection whose bulk copy went unanswered past the time-out), before
  // the next statement or load.
  void open(const std::string& databasename, const std::string& loginName,
            const std::string& loginPassword) override;
  void close() override;
  void execute(const std::string& sql) override;
  bool returnsRow(const std::string& sql) override;
  int commandTimeout() const override { return timeout_; }
  void setCommandTimeout(int seconds) override { timeout_ = seconds; }
  BulkTarget* bulk() override { return this; }
  // Rows go in with the driver's bulk copy (see output/odbc_bulk.h), which waits for the server's
  // answers as long as the command time-out allows (past it the load fails as a time-out), or
  // with arrays of parameter sets when the environment asks for them (output/odbc_param_insert.h).
  std::unique_ptr<TableLoad> beginLoad(const Table& table, bool keepIdentity) override;
  std::int64_t countRows(const std::string& tablename) override;

  bool isOpen() const { return connected_; }

 private:
  odbc::StmtHandle run(const std::string& sql);
  void connect(const std::string& databasename, const std::string& loginName,
               const std::string& loginPassword);
  void useDatabase(const std::string& databasename);
  static void finish(SQLHANDLE stmt);
  void disconnect() noexcept;
  bool lost() const;
  void reopenIfLost();
  void carryTimeoutToBulkCopy();

  OdbcSettings settings_;
  odbc::EnvHandle env_;
  odbc::DbcHandle dbc_;
  bool connected_ = false;
  int timeout_;
  // The time-out the driver waits by outside a statement (its bulk copy): that of the last
  // statement run on the connection; -1 when none has run since the login.
  int carriedTimeout_ = -1;
  // What the open was given, to open the connection again once the driver has dropped it; the
  // password is wiped when the connection closes.
  std::string databaseName_;
  std::string loginName_;
  std::string loginPassword_;
};

}  // namespace lumbrel
