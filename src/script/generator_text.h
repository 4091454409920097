#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/exec_mode.h"
#include "script/run_context.h"
#include "script/target_connection.h"
#include "source/catalogue.h"

// How the statement generators put out what they make, the same way in every generator: the
// script's separator, the page's call, direct execution with its status and log, comment lines
// and reported problems.
namespace lumbrel {

// The line that ends a batch of the script (before the line break that follows it).
inline constexpr char kGoLine[] = "\r\n go";

// Text for the inside of a VBScript string literal of the page: '"' doubled, and each control
// character (a line break would end the literal and the page would not compile) produced through
// chr() between a closed and a reopened literal: "a" & chr(13) & "b". With `angleBrackets`, "<"
// and ">" (which could end the script block as "%>") are produced the same way; the statements'
// literals leave them to the driver, which treats the whole body at the end.
std::string vbLiteral(std::string_view text, bool angleBrackets = true);

// One statement of the ASP page: CONN.execute("...") with the SQL as a VBScript literal. A
// statement of several lines keeps them: `lineBreaks` are the positions of the CR LF that end
// its lines (a line break inside a name is none of them); each line becomes a literal of its
// own, continued with " & _", its indenting blanks before it.
std::string aspCall(std::string_view sql, const std::vector<std::size_t>& lineBreaks = {});

// What starts a comment line in the mode's text: "--" in the script, "'" in the page, nothing
// in direct mode, whose text is not shown.
std::string_view commentPrefix(ExecMode exec);

// A table's heading comment in the script or the page: "[name]:" after the comment prefix, the
// name as commentText makes it, and a line break. Nothing in direct mode.
std::string tableHeading(ExecMode exec, std::string_view name);

// The status line while a statement is written: `what` + "的Sql脚本" for the script, + "的Asp脚本"
// for the page, `what` itself in direct mode.
std::string makingStatus(ExecMode exec, std::string_view what);
// Turns `what` into makingStatus(exec, what) in place: a generator that sets a status for each
// of many statements keeps one string for them.
void addMakingSuffix(std::string& what, ExecMode exec);

// The status line of a table's copy as its rows go: `status`, "...... " and the rows done, then
// "/" and the rows the table's definition records when it records some. A count the rows done
// have passed is out of date and is left out. The view learns the same as a RowProgress.
void showRowsDone(RunContext& ctx, std::string_view status, const Table& table, std::int64_t done);

// The open target connection of a direct run. A direct run without one is refused with one
// message, wherever it is found.
TargetConnection& directTarget(RunContext& ctx);

// Direct mode: runs the statement on the target and appends `logLine` with its line break to the
// log once it has run.
void executeLogged(RunContext& ctx, const std::string& statement, std::string_view logLine);

// A line for the user: shown in the status line and appended to the log.
void reportProblem(RunContext& ctx, const std::string& text);

}  // namespace lumbrel
