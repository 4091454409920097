/*
 * Opens and drives an ODBC connection to SQL Server through unixODBC. The constructor makes the
 * environment handle. open builds a connection string that logs in to kLoginDatabase and then
 * moves to the wanted database with a `use` statement. Every statement goes through run, which
 * first reopens a connection the driver reports dead and applies the current command time-out;
 * failures become TargetError built from the handle's diagnostic records. The password stays in
 * loginPassword_ only while a connection is kept, so a dropped connection can be reopened, and the
 * copies handed to the driver are overwritten after use.
 */
#include "output/odbc_connection.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/quoting.h"
#include "common/text.h"
#include "output/odbc_bulk.h"
#include "output/odbc_param_insert.h"
#include "output/wide_text.h"

#define TDSODBC_BCP
#include <odbcss.h>

namespace lumbrel {

namespace {

constexpr const char* kLocalServer = "(local)";
constexpr int kMaxPort = 65535;
constexpr SQLINTEGER kLoginFailed = 18456;  // SQL Server: login failed (a wrong password)
// FreeTDS: "Adaptive Server is unavailable or does not exist", nothing answered at the address.
constexpr SQLINTEGER kServerUnavailable = 20009;
// ODBC's SQLSTATE for a time-out. Both connection and statement errors mark a TargetError as a
// time-out by this state alone.
constexpr const char* kTimeoutState = "HYT00";
constexpr const char* kDriverMissingState = "IM002";
constexpr const char* kDriverNotLoaded = "Can't open lib";  // unixODBC, state 01000

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's SQLWCHAR is UTF-16");

// The cast is sound because of the static_assert above. The pointer is writable so the driver can
// fill the buffer, and it stays valid only while `text` is alive and not resized.
SQLWCHAR* wide(std::u16string& text) {
  return reinterpret_cast<SQLWCHAR*>(text.data());
}

struct Diagnostic {
  std::string state;
  SQLINTEGER native = 0;
  std::string text;
};

// Reads records 1, 2, … until SQLGetDiagRecW stops succeeding (SQL_NO_DATA after the last), so a
// handle with no records gives an empty vector.
std::vector<Diagnostic> diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<Diagnostic> found;
  for (SQLSMALLINT record = 1;; ++record) {
    std::u16string state(SQL_SQLSTATE_SIZE + 1, u'\0');
    std::u16string text(512, u'\0');
    Diagnostic d;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(type, handle, record, wide(state), &d.native, wide(text),
                                  static_cast<SQLSMALLINT>(text.size()), &length);
    // A truncated message is read again with room for all of it. For example, a 700-character text
    // reports length 700 ≥ 512, the buffer grows to 701, and the second call fits.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
      text.assign(static_cast<std::size_t>(length) + 1, u'\0');
      rc = SQLGetDiagRecW(type, handle, record, wide(state), &d.native, wide(text),
                          static_cast<SQLSMALLINT>(text.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) {
      return found;
    }
    // The state buffer had room for a terminator; only the five SQLSTATE characters are kept.
    state.resize(SQL_SQLSTATE_SIZE);
    // The reported length is clamped to 0 below and to the buffer size above, so the resize never
    // keeps unwritten characters.
    text.resize(std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)),
                                      text.size()));
    d.state = toUtf8(state);
    d.text = stripDriverPrefix(toUtf8(text));
    found.push_back(std::move(d));
  }
}

bool hasState(const std::vector<Diagnostic>& found, const std::string& state) {
  return std::any_of(found.begin(), found.end(),
                     [&](const Diagnostic& d) { return d.state == state; });
}

// The message to show: the server's own text when there is one, else the driver's first.
std::string describe(const std::vector<Diagnostic>& found) {
  if (found.empty()) {
    return "ODBC 驱动程序报告失败,但没有给出原因";
  }
  // A record with a non-zero native error code is taken as the server's; the first such record
  // wins.
  auto server =
      std::find_if(found.begin(), found.end(), [](const Diagnostic& d) { return d.native != 0; });
  return server != found.end() ? server->text : found.front().text;
}

TargetError statementError(SQLSMALLINT type, SQLHANDLE handle) {
  auto found = diagnostics(type, handle);
  return TargetError(describe(found), hasState(found, kTimeoutState));
}

}  // namespace

TargetError odbcFailure(SQLSMALLINT type, SQLHANDLE handle) {
  return statementError(type, handle);
}

namespace {

std::string serverName(const OdbcSettings& settings) {
  return settings.server.host + "," + std::to_string(settings.server.port);
}

// Picks one message by priority: a refused login (native 18456) first, then a missing or
// unloadable driver, then the general failure. The general failure is prefixed when nothing
// answered. Only the time-out state marks the result as a time-out, and the password appears in no
// branch.
TargetError openError(const OdbcSettings& settings, const std::string& databasename,
                      const std::string& loginName, SQLHANDLE dbc) {
  auto found = diagnostics(SQL_HANDLE_DBC, dbc);
  if (std::any_of(found.begin(), found.end(),
                  [](const Diagnostic& d) { return d.native == kLoginFailed; })) {
    return TargetError("SQL服务器拒绝了登录 " + loginName + "(" + describe(found) + "),请检查 " +
                       loginName + " 的密码");
  }
  const bool noDriver = hasState(found, kDriverMissingState) ||
                        std::any_of(found.begin(), found.end(), [](const Diagnostic& d) {
                          return d.text.find(kDriverNotLoaded) != std::string::npos;
                        });
  if (noDriver) {
    return TargetError("找不到 ODBC 驱动程序 " + settings.driver + "(" + describe(found) +
                       "),请安装 tdsodbc 并注册 FreeTDS 驱动(scripts/setup-debian)");
  }
  // The driver says in English that nothing answered (or nothing in time): said in Chinese first.
  const bool timedOut = hasState(found, kTimeoutState);
  const bool noAnswer =
      timedOut || std::any_of(found.begin(), found.end(),
                              [](const Diagnostic& d) { return d.native == kServerUnavailable; });
  const std::string unanswered = noAnswer ? "此地址上没有 SQL 服务器应答,请确认 SQL Server "
                                            "已启动并接受 TCP/IP 连接。驱动程序的说明:"
                                          : "";
  return TargetError("无法连接 " + serverName(settings) + " 上的数据库 " +
                         (databasename.empty() ? kLoginDatabase : databasename) + ":" + unanswered +
                         describe(found),
                     timedOut);
}

// FreeTDS 1.3 ends a braced value at the first "}" followed by ";" and never undoubles "}}", so
// a value holding "}" would either change the connection string or reach the server altered.
// `what` names the value for the user; the value itself is shown only when it is no secret.
void refuseClosingBrace(const std::string& value, const std::string& what,
                        const std::string& remedy) {
  if (value.find('}') == std::string::npos) {
    return;
  }
  throw LumbrelError(what +
                     "中含有 \"}\":ODBC 连接字串(FreeTDS 1.3 驱动程序)无法安全地传递这个字符,"
                     "所以没有连接服务器。" +
                     remedy);
}

// Overwrites a text that held a password before its memory is given back.
template <typename Text>
void wipe(Text& text) {
  // clear() alone would leave the characters in the string's buffer, so they are overwritten
  // first.
  std::fill(text.begin(), text.end(), typename Text::value_type{});
  text.clear();
}

// ODBC takes integer attributes as the pointer value itself. A negative value is clamped to 0,
// which for these time-outs means no limit.
SQLPOINTER integerAttribute(int value) {
  return reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(std::max(value, 0)));
}

}  // namespace

// The host is the text before the first comma, trimmed of spaces. An empty host or "(local)" keeps
// the default 127.0.0.1. A port must be the whole remaining text as a decimal from 1 to 65535:
// "db,1433x" fails because `end` stops at "x", and "db, 1433" fails because from_chars accepts no
// leading space.
ServerAddress parseServerAddress(const std::string& text) {
  ServerAddress address;
  const auto comma = text.find(',');
  std::string host = text.substr(0, comma);
  host.erase(0, host.find_first_not_of(' '));
  // For an all-space host, the line above already emptied it; find_last_not_of then gives npos,
  // and npos + 1 wraps to 0, so this erase is harmless.
  host.erase(host.find_last_not_of(' ') + 1);
  if (!host.empty() && host != kLocalServer) {
    address.host = host;
  }
  if (comma == std::string::npos) {
    return address;
  }
  const std::string port = text.substr(comma + 1);
  int value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 1 ||
      value > kMaxPort) {
    throw LumbrelError("服务器地址 \"" + text + "\" 中的端口无效:应写作 主机[,端口],端口为 1 到 " +
                       std::to_string(kMaxPort) + " 之间的整数");
  }
  address.port = value;
  return address;
}

// Doubles each "}" inside braces, e.g. "a}b" → "{a}}b}".
std::string odbcQuote(const std::string& value) {
  std::string quoted = "{";
  for (char c : value) {
    quoted += c;
    if (c == '}') {
      quoted += '}';
    }
  }
  return quoted + "}";
}

// Values are checked in order (driver, host, login, password), so the first one holding "}" is the
// one named. The password message never quotes the password. The returned string holds the
// password, so callers wipe it.
std::string odbcConnectionString(const OdbcSettings& settings, const std::string& loginName,
                                 const std::string& loginPassword) {
  refuseClosingBrace(settings.driver, "ODBC 驱动程序名 " + settings.driver + " ",
                     "请用 --odbc-driver 指定不含 \"}\" 的驱动程序名或库路径。");
  refuseClosingBrace(settings.server.host, "服务器地址 " + settings.server.host + " ",
                     "请用 --server 指定正确的主机名或地址。");
  refuseClosingBrace(loginName, "登录名 " + loginName + " ", "请改用不含 \"}\" 的登录名。");
  refuseClosingBrace(
      loginPassword, loginName + " 的密码",
      "请先在 SQL Server 上把 " + loginName + " 的密码改成不含 \"}\" 的密码,再用新密码重试。");
  // TDS 7.4: the older protocol versions change several field widths.
  return "DRIVER=" + odbcQuote(settings.driver) +
         ";TDS_Version=7.4;SERVER=" + odbcQuote(settings.server.host) +
         ";PORT=" + std::to_string(settings.server.port) + ";UID=" + odbcQuote(loginName) +
         ";PWD=" + odbcQuote(loginPassword) + ";DATABASE=" + kLoginDatabase +
         ";ClientCharset=UTF-8;";
}

// Skips leading bracketed groups while each is followed by another "[" or is "SQL Server" or
// "Driver Manager", and stops at the first other group. For example, "[FreeTDS][SQL Server]Login
// failed" gives "Login failed", while "[x]text" is kept whole.
std::string stripDriverPrefix(const std::string& message) {
  std::size_t at = 0;
  while (at < message.size() && message[at] == '[') {
    const auto close = message.find(']', at);
    if (close == std::string::npos) {
      break;
    }
    const std::string group = message.substr(at + 1, close - at - 1);
    const bool vendor = (close + 1 < message.size() && message[close + 1] == '[') ||
                        group == "SQL Server" || group == "Driver Manager";
    if (!vendor) {
      break;
    }
    at = close + 1;
  }
  return message.substr(at);
}

OdbcConnection::OdbcConnection(OdbcSettings settings)
    : settings_(std::move(settings)), timeout_(settings_.commandTimeout) {
  SQLHANDLE env = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    const std::string missing = odbcDriverManagerMissing();
    // A non-empty answer from odbcDriverManagerMissing gets its own message naming what is
    // missing.
    if (!missing.empty()) {
      throw TargetError("找不到 ODBC 驱动管理器(" + missing + "):请安装 unixodbc 后再试");
    }
    throw TargetError("无法初始化 ODBC 环境(unixODBC)");
  }
  env_.reset(env);
  // The ODBC version has to be set on the environment before any connection handle is allocated
  // from it.
  SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
}

OdbcConnection::~OdbcConnection() {
  disconnect();
}

// disconnect drops any earlier connection and wipes its password before the new login. The names
// and password are stored only once connect has succeeded.
void OdbcConnection::open(const std::string& databasename, const std::string& loginName,
                          const std::string& loginPassword) {
  disconnect();
  timeout_ = settings_.commandTimeout;
  connect(databasename, loginName, loginPassword);
  databaseName_ = databasename;
  loginName_ = loginName;
  loginPassword_ = loginPassword;
}

void OdbcConnection::connect(const std::string& databasename, const std::string& loginName,
                             const std::string& loginPassword) {
  std::string text = odbcConnectionString(settings_, loginName, loginPassword);
  SQLHANDLE raw = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_.get(), &raw))) {
    wipe(text);
    throw TargetError("无法分配 ODBC 连接");
  }
  // The local handle owns the connection until the login succeeds, so a failed login frees it as
  // the exception leaves.
  odbc::DbcHandle dbc(raw);
  // Both attributes must be in place before SQLDriverConnectW, since they govern the login itself.
  SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT, integerAttribute(settings_.loginTimeout), 0);
  // The data copy loads rows with the driver's bulk copy, which is switched on before the login.
  SQLSetConnectAttr(dbc.get(), SQL_COPT_SS_BCP, integerAttribute(SQL_BCP_ON), SQL_IS_INTEGER);
  std::u16string wideText = toUtf16(text);
  wipe(text);
  const SQLRETURN rc = SQLDriverConnectW(dbc.get(), nullptr, wide(wideText),
                                         static_cast<SQLSMALLINT>(wideText.size()), nullptr, 0,
                                         nullptr, SQL_DRIVER_NOPROMPT);
  wipe(wideText);
  if (!SQL_SUCCEEDED(rc)) {
    throw openError(settings_, databasename, loginName, dbc.get());
  }
  dbc_ = std::move(dbc);
  connected_ = true;
  // No statement has run on the new connection, so the next bulk load first runs
  // carryTimeoutToBulkCopy's statement.
  carriedTimeout_ = -1;
  // An empty name or kLoginDatabase in any ASCII case needs no `use`.
  if (!databasename.empty() && !equalsIgnoringAsciiCase(databasename, kLoginDatabase)) {
    useDatabase(databasename);
  }
}

void OdbcConnection::useDatabase(const std::string& databasename) {
  try {
    execute("use " + bracket(databasename));
  } catch (const TargetError& e) {
    // A failed `use` closes the fresh connection, so a failed open leaves nothing connected; the
    // time-out flag of the cause is kept.
    disconnect();
    throw TargetError(
        "无法连接 " + serverName(settings_) + " 上的数据库 " + databasename + ":" + e.what(),
        e.isTimeout());
  }
}

void OdbcConnection::close() {
  wipe(loginPassword_);
  if (!dbc_) {
    return;
  }
  // The handle is moved out first, so dbc_ is empty and connected_ false even when SQLDisconnect
  // fails and this throws. The local handle then frees the connection.
  odbc::DbcHandle dbc = std::move(dbc_);
  const bool wasConnected = std::exchange(connected_, false);
  if (wasConnected && !SQL_SUCCEEDED(SQLDisconnect(dbc.get()))) {
    throw statementError(SQL_HANDLE_DBC, dbc.get());
  }
}

void OdbcConnection::disconnect() noexcept {
  wipe(loginPassword_);
  if (dbc_ && connected_) {
    // The result is ignored: this runs from the destructor and must not throw.
    SQLDisconnect(dbc_.get());
  }
  connected_ = false;
  dbc_.reset();
}

bool OdbcConnection::lost() const {
  SQLUINTEGER dead = SQL_CD_FALSE;
  const SQLRETURN rc = SQLGetConnectAttr(dbc_.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
  // A failed attribute read counts as not lost.
  return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

// Reconnects to the same database with the same login but keeps timeout_ as set, unlike open. If
// the reconnect fails, the password is wiped and the connection stays closed.
void OdbcConnection::reopenIfLost() {
  if (!connected_ || !lost()) {
    return;
  }
  // Keeps the password across the disconnect that would wipe it.
  std::string password = std::exchange(loginPassword_, std::string());
  disconnect();
  try {
    connect(databaseName_, loginName_, password);
  } catch (...) {
    wipe(password);
    throw;
  }
  loginPassword_ = std::move(password);
}

void OdbcConnection::carryTimeoutToBulkCopy() {
  // The driver's bulk copy waits for the server by the time-out of the connection's last
  // statement: a statement of no effect sets it to the connection's command time-out.
  if (carriedTimeout_ != timeout_) {
    execute("SELECT 1");
  }
}

// Returns the statement with its results still pending; callers read them and then call finish.
odbc::StmtHandle OdbcConnection::run(const std::string& sql) {
  if (!connected_) {
    throw TargetError("没有打开的SQL服务器连接,语句未执行");
  }
  reopenIfLost();
  SQLHANDLE raw = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_.get(), &raw))) {
    throw statementError(SQL_HANDLE_DBC, dbc_.get());
  }
  odbc::StmtHandle stmt(raw);
  SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT, integerAttribute(timeout_), 0);
  // Recorded before execution, since the statement's time-out is set whether or not it then
  // succeeds.
  carriedTimeout_ = timeout_;
  std::u16string text = toUtf16(sql);
  const SQLRETURN rc = SQLExecDirectW(stmt.get(), wide(text), static_cast<SQLINTEGER>(text.size()));
  // A statement without a result set may answer SQL_NO_DATA: that is success.
  if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc)) {
    throw statementError(SQL_HANDLE_STMT, stmt.get());
  }
  return stmt;
}

void OdbcConnection::execute(const std::string& sql) {
  odbc::StmtHandle stmt = run(sql);
  finish(stmt.get());
}

void OdbcConnection::finish(SQLHANDLE stmt) {
  // A server may report an error in a later result of the batch: read them all.
  for (;;) {
    const SQLRETURN rc = SQLMoreResults(stmt);
    if (rc == SQL_NO_DATA) {
      return;
    }
    if (!SQL_SUCCEEDED(rc)) {
      throw statementError(SQL_HANDLE_STMT, stmt);
    }
  }
}

std::unique_ptr<TableLoad> OdbcConnection::beginLoad(const Table& table, bool keepIdentity) {
  if (!connected_) {
    throw TargetError("没有打开的SQL服务器连接,数据未导入");
  }
  reopenIfLost();
  // Either path runs its statements through this connection's execute, so they get the same reopen
  // and time-out handling.
  if (rowPathFromEnvironment() == RowPath::ParameterArrays) {
    return beginOdbcParamLoad(dbc_.get(), table, keepIdentity, timeout_,
                              [this](const std::string& sql) { execute(sql); });
  }
  carryTimeoutToBulkCopy();
  return beginOdbcLoad(dbc_.get(), table, keepIdentity,
                       [this](const std::string& sql) { execute(sql); });
}

std::int64_t OdbcConnection::countRows(const std::string& tablename) {
  // Counts in schema dbo with the name bracketed. The first column of the first row is read as a
  // 64-bit integer, and the remaining rows are drained before finish.
  odbc::StmtHandle stmt = run("SELECT COUNT(*) FROM [dbo]." + bracket(tablename));
  SQLBIGINT count = -1;
  SQLLEN indicator = 0;
  if (!SQL_SUCCEEDED(SQLFetch(stmt.get())) ||
      !SQL_SUCCEEDED(SQLGetData(stmt.get(), 1, SQL_C_SBIGINT, &count, sizeof count, &indicator))) {
    throw statementError(SQL_HANDLE_STMT, stmt.get());
  }
  while (SQL_SUCCEEDED(SQLFetch(stmt.get()))) {
  }
  finish(stmt.get());
  return count;
}

bool OdbcConnection::returnsRow(const std::string& sql) {
  odbc::StmtHandle stmt = run(sql);
  SQLSMALLINT columns = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt.get(), &columns))) {
    throw statementError(SQL_HANDLE_STMT, stmt.get());
  }
  bool found = false;
  // Read to the end: a statement left with unread results is cancelled when it is freed.
  for (SQLRETURN rc = columns > 0 ? SQLFetch(stmt.get()) : SQL_NO_DATA; rc != SQL_NO_DATA;
       rc = SQLFetch(stmt.get())) {
    if (!SQL_SUCCEEDED(rc)) {
      throw statementError(SQL_HANDLE_STMT, stmt.get());
    }
    found = true;
  }
  finish(stmt.get());
  return found;
}

}  // namespace lumbrel
