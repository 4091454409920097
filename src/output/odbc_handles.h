#pragma once

#include "output/odbc_api.h"

#include <memory>

namespace lumbrel::odbc {

// Owners of ODBC handles: each frees its handle with SQLFreeHandle of the right type. A
// connection is disconnected by its owner (OdbcConnection) before the handle goes.
template <SQLSMALLINT Type>
struct HandleFree {
  void operator()(SQLHANDLE handle) const noexcept { SQLFreeHandle(Type, handle); }
};

template <SQLSMALLINT Type>
using Handle = std::unique_ptr<void, HandleFree<Type>>;

using EnvHandle = Handle<SQL_HANDLE_ENV>;
using DbcHandle = Handle<SQL_HANDLE_DBC>;
using StmtHandle = Handle<SQL_HANDLE_STMT>;

}  // namespace lumbrel::odbc
