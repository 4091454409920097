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

// One statement of the ASP page: CONN.execute("...") around a text already made literal.
std::string aspCall(std::string_view literalStatement);

// The open target connection of a direct run; a run without one is a fault of the caller.
TargetConnection& directTarget(RunContext& ctx);

// The table of that name, or null when the source has none.
const Table* lookupTable(const Catalogue& cat, const std::string& tablename);

// A problem with the source that the run goes past: shown in the status line and logged.
void reportProblem(RunContext& ctx, const std::string& text);

}  // namespace lumbrel
