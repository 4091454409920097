#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

// The ODBC driver manager's functions that direct mode calls. unixODBC (libodbc.so.2) is loaded
// when the first of them is called, not when the program starts: a run that writes a script or a
// page never connects, and loading the driver manager and its own libraries at every start cost
// more than a tenth of such a run on a small file. Declared in namespace lumbrel, where the
// engine's calls find them before the driver manager's own. Where the library cannot be loaded,
// each returns SQL_ERROR and odbcDriverManagerMissing() says so.
namespace lumbrel {

extern decltype(&::SQLAllocHandle) const SQLAllocHandle;
extern decltype(&::SQLBindParameter) const SQLBindParameter;
extern decltype(&::SQLDisconnect) const SQLDisconnect;
extern decltype(&::SQLDriverConnectW) const SQLDriverConnectW;
extern decltype(&::SQLExecDirectW) const SQLExecDirectW;
extern decltype(&::SQLExecute) const SQLExecute;
extern decltype(&::SQLFetch) const SQLFetch;
extern decltype(&::SQLFreeHandle) const SQLFreeHandle;
extern decltype(&::SQLFreeStmt) const SQLFreeStmt;
extern decltype(&::SQLGetConnectAttr) const SQLGetConnectAttr;
extern decltype(&::SQLGetData) const SQLGetData;
extern decltype(&::SQLGetDiagRecW) const SQLGetDiagRecW;
extern decltype(&::SQLMoreResults) const SQLMoreResults;
extern decltype(&::SQLNumResultCols) const SQLNumResultCols;
extern decltype(&::SQLPrepareW) const SQLPrepareW;
extern decltype(&::SQLSetConnectAttr) const SQLSetConnectAttr;
extern decltype(&::SQLSetEnvAttr) const SQLSetEnvAttr;
extern decltype(&::SQLSetStmtAttr) const SQLSetStmtAttr;

// Why the driver manager cannot be loaded (dlerror's words), loading it if it is not yet; empty
// when it is loaded.
const char* odbcDriverManagerMissing();

}  // namespace lumbrel
