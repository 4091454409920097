/*
 * Supplies the ODBC entry points of odbc_api.h as constant function pointers, each aimed at a stub
 * that looks up the real function in the driver manager on its first call. driverManager opens the
 * library once and keeps either its handle or the reason the load failed. Each Lazy instantiation
 * caches its own dlsym result in a function-local static. A missing library or symbol makes the
 * call return SQL_ERROR, and odbcDriverManagerMissing reads the kept reason.
 */
#include "output/odbc_api.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace lumbrel {
namespace {

// unixODBC's driver manager, under the name its package installs.
constexpr const char* kDriverManager = "libodbc.so.2";

struct Library {
  void* handle = nullptr;
  std::string failure;
};

// Loaded once, on first use, for the rest of the process.
const Library& driverManager() {
  // A function-local static is initialised once, on the first call, with concurrent first callers
  // waiting for it; a failed load is kept and not retried.
  static const Library library = [] {
    Library loaded;
    // RTLD_NOW resolves the library's own symbols at once, so a broken install fails here rather
    // than inside a later call; RTLD_LOCAL keeps its symbols out of lookups for libraries loaded
    // afterwards.
    loaded.handle = dlopen(kDriverManager, RTLD_NOW | RTLD_LOCAL);
    if (loaded.handle == nullptr) {
      const char* why = dlerror();
      // Uses dlerror's text when there is one, otherwise the library's name, so the reason is not
      // left empty.
      loaded.failure = why != nullptr ? why : kDriverManager;
    }
    return loaded;
  }();
  return library;
}

// A function's name as a template argument, so that each function has a lookup of its own.
template <std::size_t N>
struct Name {
  char text[N]{};
  // All N bytes are copied, the terminating NUL included, so text can go straight to dlsym.
  constexpr Name(const char (&name)[N]) { std::copy_n(name, N, text); }  // NOLINT: implicit
};

// Only declared: the specialisation below splits a function type into its return type and
// parameters.
template <Name name, typename Function>
struct Lazy;

// Looks the function up the first time it is called; SQL_ERROR when it cannot be had.
template <Name name, typename... Args>
struct Lazy<name, SQLRETURN(Args...)> {
  static SQLRETURN call(Args... args) {
    using Pointer = SQLRETURN (*)(Args...);
    // There is one static per name and signature, so a failed lookup stays null and each later
    // call of that function returns SQL_ERROR without trying again.
    static const Pointer function = [] {
      void* const library = driverManager().handle;
      return library == nullptr ? nullptr : reinterpret_cast<Pointer>(dlsym(library, name.text));
    }();
    return function == nullptr ? SQL_ERROR : function(args...);
  }
};

}  // namespace

// decltype of the driver manager's own declaration gives the exact function type, so each stub
// takes the real parameters and its address converts to the pointer type with no cast.
decltype(&::SQLAllocHandle) const SQLAllocHandle =
    &Lazy<"SQLAllocHandle", decltype(::SQLAllocHandle)>::call;
decltype(&::SQLBindParameter) const SQLBindParameter =
    &Lazy<"SQLBindParameter", decltype(::SQLBindParameter)>::call;
decltype(&::SQLDisconnect) const SQLDisconnect =
    &Lazy<"SQLDisconnect", decltype(::SQLDisconnect)>::call;
decltype(&::SQLDriverConnectW) const SQLDriverConnectW =
    &Lazy<"SQLDriverConnectW", decltype(::SQLDriverConnectW)>::call;
decltype(&::SQLExecDirectW) const SQLExecDirectW =
    &Lazy<"SQLExecDirectW", decltype(::SQLExecDirectW)>::call;
decltype(&::SQLExecute) const SQLExecute = &Lazy<"SQLExecute", decltype(::SQLExecute)>::call;
decltype(&::SQLFetch) const SQLFetch = &Lazy<"SQLFetch", decltype(::SQLFetch)>::call;
decltype(&::SQLFreeHandle) const SQLFreeHandle =
    &Lazy<"SQLFreeHandle", decltype(::SQLFreeHandle)>::call;
decltype(&::SQLFreeStmt) const SQLFreeStmt = &Lazy<"SQLFreeStmt", decltype(::SQLFreeStmt)>::call;
decltype(&::SQLGetConnectAttr) const SQLGetConnectAttr =
    &Lazy<"SQLGetConnectAttr", decltype(::SQLGetConnectAttr)>::call;
decltype(&::SQLGetData) const SQLGetData = &Lazy<"SQLGetData", decltype(::SQLGetData)>::call;
decltype(&::SQLGetDiagRecW) const SQLGetDiagRecW =
    &Lazy<"SQLGetDiagRecW", decltype(::SQLGetDiagRecW)>::call;
decltype(&::SQLMoreResults) const SQLMoreResults =
    &Lazy<"SQLMoreResults", decltype(::SQLMoreResults)>::call;
decltype(&::SQLNumResultCols) const SQLNumResultCols =
    &Lazy<"SQLNumResultCols", decltype(::SQLNumResultCols)>::call;
decltype(&::SQLPrepareW) const SQLPrepareW = &Lazy<"SQLPrepareW", decltype(::SQLPrepareW)>::call;
decltype(&::SQLSetConnectAttr) const SQLSetConnectAttr =
    &Lazy<"SQLSetConnectAttr", decltype(::SQLSetConnectAttr)>::call;
decltype(&::SQLSetEnvAttr) const SQLSetEnvAttr =
    &Lazy<"SQLSetEnvAttr", decltype(::SQLSetEnvAttr)>::call;
decltype(&::SQLSetStmtAttr) const SQLSetStmtAttr =
    &Lazy<"SQLSetStmtAttr", decltype(::SQLSetStmtAttr)>::call;

// Triggers the load if none was tried yet; the string lives in the static Library, so the returned
// pointer stays valid for the rest of the process.
const char* odbcDriverManagerMissing() {
  return driverManager().failure.c_str();
}

}  // namespace lumbrel
