#pragma once

#include <cstddef>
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
// The data copy of the catalogue's tables at positions [from, to), appended to `text`: one piece
// of CreateOpenDataSource's text for a script or a page, without the bar's reset before and fill
// after. A direct run copies in order, through CreateOpenDataSource.
void appendDataCopies(RunContext& ctx, const std::string& DB_Name, ExecMode exec, std::size_t from,
                      std::size_t to, std::string& text);

}  // namespace lumbrel
