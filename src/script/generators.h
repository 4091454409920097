#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "script/exec_mode.h"
#include "script/run_context.h"

// The statement generators. Each returns the text it generated, in every mode; in direct mode it
// has also executed its statements on ctx.target and reported through ctx.view.
namespace lumbrel {

std::string CreatTableSql(RunContext& ctx, const std::string& tablename, ExecMode exec);
std::string CreatIndexSql(RunContext& ctx, const std::string& tablename, ExecMode exec);
std::string CreatForeignSql(RunContext& ctx, ExecMode exec);
std::string CreatViewSql(RunContext& ctx, ExecMode exec);
// The refusal of a path that cannot stand in the data-copy statement (it holds a control
// character, and a line break there would split the statement); empty when the path can.
std::string dataCopyPathProblem(const std::string& path);
// Throws LumbrelError with that refusal when there is one.
void refuseUnwritablePath(const std::string& path);
// DB_Name is the source path as the server must open it. A path dataCopyPathProblem refuses
// ends the call with that message.
std::string CreateOpenDataSource(RunContext& ctx, const std::string& DB_Name, ExecMode exec);
// Pieces of the data copy's text, the same for the server's copy and the rows written inline:
// `SET IDENTITY_INSERT [dbo].[t]` + `state` (" ON" or " Off") ...
std::string identitySwitch(const std::string& tablename, std::string_view state);
// ... and a statement as it goes into the text, with the line breaks after it: with the script's
// separator (" go " here, a blank after it), as the page's call (its lines at `lineBreaks`), or
// bare in direct mode. A table's last statement is followed by an empty line more.
class TextWriter;
void appendCopyStatement(TextWriter& out, ExecMode exec, std::string_view sql, bool lastOfTable,
                         const std::vector<std::size_t>& lineBreaks = {});
// The data copy with the rows Lumbrel reads itself (ctx.rows): INSERT statements written into
// the script or page (inline_rows.cpp) ...
std::string writeRowsInline(RunContext& ctx, ExecMode exec);
// ... or, in direct mode, the rows sent to the server (direct_copy.cpp); returns the log text.
std::string copyRowsDirect(RunContext& ctx);

}  // namespace lumbrel
