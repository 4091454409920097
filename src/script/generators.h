#pragma once

#include <string>

#include "script/exec_mode.h"
#include "script/run_context.h"

// The statement generators. Each returns the text it generated, in every mode; in direct mode it
// has also executed its statements on ctx.target and reported through ctx.view.
namespace lumbrel {

std::string CreatTableSql(RunContext& ctx, const std::string& tablename, ExecMode exec);
std::string CreatIndexSql(RunContext& ctx, const std::string& tablename, ExecMode exec);
std::string CreatForeignSql(RunContext& ctx, ExecMode exec);
std::string CreatViewSql(RunContext& ctx, ExecMode exec);
// DB_Name is the source path as the server must open it.
std::string CreateOpenDataSource(RunContext& ctx, const std::string& DB_Name, ExecMode exec);

}  // namespace lumbrel
