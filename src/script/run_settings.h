#pragma once

#include <string>

#include "script/exec_mode.h"

namespace lumbrel {

// Who copies the data: the server, opening the file through the Jet provider (OPENDATASOURCE
// statements), or Lumbrel, reading the rows itself (INSERT statements in a script or page, a
// bulk copy in direct mode).
enum class DataCopy { Server, Rows };

// What becomes of the stored queries: each select query without parameters as a view written as
// it always was (AsWritten), or every query translated into the view, function or procedure that
// carries it (Translate).
enum class QueryMode { AsWritten, Translate };

// The values of one run, filled by run control from the windows or by the command line.
struct RunSettings {
  std::string SourcePath;  // the source file as the user chose it
  ExecMode RunExec = ExecMode::Script;
  std::string OutputExt;  // ".Sql", ".Asp" or ".Txt"
  std::string NewDatabaseName;
  std::string NewLoginName;
  std::string NewLoginPassword;
  std::string SaPassword;
  // The file's path as the SQL Server sees it, written into the data-copy statements; the
  // source path when empty.
  std::string ServerPath;
  DataCopy data_copy = DataCopy::Server;
  QueryMode queries = QueryMode::Translate;

  // The option boxes, each already reduced by ChkCreateIds (enabled and ticked).
  bool tables = true;   // Check1: all tables and their defaults
  bool keys = true;     // Check2: indexes, primary keys, foreign keys
  bool data = true;     // Check3: copy the data
  bool views = true;    // Check4: views
  bool unicode = true;  // Check5: Unicode text types
};

}  // namespace lumbrel
