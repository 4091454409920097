#pragma once

#include <string>
#include <string_view>

#include "script/exec_mode.h"
#include "script/run_context.h"
#include "script/target_connection.h"
#include "source/catalogue.h"

// Small pieces shared by the statement generators.
namespace lumbrel {

// The SQL text as it stands inside a VBScript string literal of the ASP page (every '"'
// doubled); unchanged in the other modes.
std::string literal(ExecMode exec, std::string_view sql);
// The same, appended to `out`.
void appendLiteral(std::string& out, ExecMode exec, std::string_view sql);

// One statement of the ASP page: CONN.execute("...") around a text already made literal.
std::string aspCall(std::string_view literalStatement);

// ASCII letters in lower case; other bytes (UTF-8 text included) as they are.
std::string lowerAscii(std::string_view text);

// A name as it may stand in a comment line of the script or the page: a line break or other
// control character would end the comment and let the rest of the name run as code, so each
// becomes a blank.
std::string commentText(std::string_view name);

// The open target connection of a direct run; a run without one is a fault of the caller.
TargetConnection& directTarget(RunContext& ctx);

// The table of that name, or null when the source has none.
const Table* lookupTable(const Catalogue& cat, const std::string& tablename);

// A problem with the source that the run goes past: shown in the status line and logged.
void reportProblem(RunContext& ctx, const std::string& text);

}  // namespace lumbrel
